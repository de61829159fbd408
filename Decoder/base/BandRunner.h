// Work split into bands of rows that may run on several threads at once:
// the image decoder lends its decoder object's threads to the converters,
// which know nothing of the object.
#ifndef OSKELT_BASE_BAND_RUNNER_H
#define OSKELT_BASE_BAND_RUNNER_H

#include <cstdint>

namespace oskelt {

class BandRunner {
public:
    using Job = void (*)(void* user, int32_t band);

    // Threads the bands may share; 1 runs them one after another.
    virtual int32_t threads() const = 0;
    // Calls job(user, band) for every band 0 .. count - 1, maybe at once on
    // different threads, and returns when all have returned.
    virtual void run(int32_t count, Job job, void* user) = 0;

protected:
    ~BandRunner() = default;
};

} // namespace oskelt

#endif // OSKELT_BASE_BAND_RUNNER_H
