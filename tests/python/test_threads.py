"""Threads decode different images in parallel with the same results."""
import concurrent.futures

import numpy

import oskelt
from reference import image_files

THREADS = 8


def _decode_all(path):
    with oskelt.open(path) as image:
        return [frame.copy() for mode in ("RGBA", "RGB") for frame in image.frames(mode)]


def test_eight_threads_give_the_arrays_of_one():
    files = (image_files() * 2)[:16]
    alone = [_decode_all(path) for path in files]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        together = list(pool.map(_decode_all, files))
    for path, one, many in zip(files, alone, together):
        assert len(one) == len(many)
        for a, b in zip(one, many):
            assert numpy.array_equal(a, b), path


def test_one_image_shared_by_threads_is_serialised():
    path = image_files()[0]
    with oskelt.open(path) as image:
        expected = image.decode(0)
        with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
            results = list(pool.map(lambda _: image.decode(0), range(32)))
    assert all(numpy.array_equal(r, expected) for r in results)
