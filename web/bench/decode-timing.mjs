// The decode timing loop shared by web/bench/time-decode.mjs (node) and the
// chromium page (web/test/browser/decode-page.mjs).

// Median of `runs` decodes, each from a fresh image (so that frame n costs
// what a first look at it costs: frames 0 to n); for frame 'all', every frame
// in order, per frame. Open and close are inside the time, as a page has them.
export function timeDecode(oskelt, bytes, frame, runs) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const start = performance.now();
    const image = oskelt.open(bytes);
    if (frame === 'all') {
      for (let f = 0; f < image.frameCount; ++f) image.decode(f);
    } else {
      image.decode(Number(frame));
    }
    image.close();
    times.push((performance.now() - start) / (frame === 'all' ? image.frameCount : 1));
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}
