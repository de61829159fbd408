/*
 * Keeps waiting pictures in arrival order and searches them for the next output at each take, so
 * push needs no sorting. Both single-picture takes choose an index with earliest and pass it to
 * removeAt.
 */
#include "codec/PictureOutputQueue.h"

namespace oskelt {

namespace hevc {

template <typename Filter>
int PictureOutputQueue::earliest(Filter filter) const {
    int best = -1;
    for (int i = 0; i < static_cast<int>(waiting_.size()); ++i) {
        const QueuedPicture& entry = waiting_[i];
        if (!filter(entry))
            continue;
        // Sequence numbers only grow (wrapping after 2^32 sequences), so
        // an older sequence is one further behind the newest entry.
        if (best < 0) {
            best = i;
            continue;
        }
        const QueuedPicture& chosen = waiting_[best];
        // The signed difference survives the wrap: 0xFFFFFFFF against 1 gives -2, so it counts as
        // older. Equal sequence and POC keep the entry pushed first.
        const int32_t ageDifference = static_cast<int32_t>(entry.sequence - chosen.sequence);
        if (ageDifference < 0 || (ageDifference == 0 && entry.poc < chosen.poc))
            best = i;
    }
    return best;
}

QueuedPicture PictureOutputQueue::removeAt(int index) {
    const QueuedPicture entry = waiting_[index];
    waiting_.erase(waiting_.begin() + index);
    return entry;
}

bool PictureOutputQueue::takeAfterCompletion(uint32_t currentSequence, uint32_t reorderLimit,
                                             QueuedPicture* out) {
    const int old = earliest(
        [currentSequence](const QueuedPicture& e) { return e.sequence != currentSequence; });
    if (old >= 0) {
        *out = removeAt(old);
        return true;
    }
    // No older sequence is left here, so the size counts the current one alone. With a limit of 2,
    // the third waiting picture releases one.
    if (waiting_.size() <= reorderLimit)
        return false;
    *out = removeAt(earliest([](const QueuedPicture&) { return true; }));
    return true;
}

bool PictureOutputQueue::takeAny(QueuedPicture* out) {
    const int index = earliest([](const QueuedPicture&) { return true; });
    if (index < 0)
        return false;
    *out = removeAt(index);
    return true;
}

std::vector<QueuedPicture> PictureOutputQueue::takeAll() {
    std::vector<QueuedPicture> all;
    // The entries come back in arrival order, not output order.
    all.swap(waiting_);
    return all;
}

} // namespace hevc

} // namespace oskelt
