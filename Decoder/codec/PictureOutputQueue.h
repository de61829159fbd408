// Decoded pictures waiting to be handed out, and the rules that pick the
// next one: lowest picture order count first within an output sequence,
// held back while no more are waiting than the reorder limit allows, and
// pictures of an earlier output sequence before any of the current one.
// The queue doesn't own the pictures; the engine adapter releases them.
#ifndef OSKELT_CODEC_PICTURE_OUTPUT_QUEUE_H
#define OSKELT_CODEC_PICTURE_OUTPUT_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskelt {

namespace hevc {

struct QueuedPicture {
    void* picture = nullptr;
    int32_t poc = 0;
    uint32_t sequence = 0;
};

class PictureOutputQueue {
public:
    void push(const QueuedPicture& entry) { waiting_.push_back(entry); }

    // After a picture has been completed: an earlier sequence's picture if
    // one waits, else the current sequence's lowest POC when more than
    // reorderLimit of its pictures wait. Removes and returns it; false if
    // nothing is due.
    bool takeAfterCompletion(uint32_t currentSequence, uint32_t reorderLimit, QueuedPicture* out);
    // The earliest waiting picture regardless of the limit.
    bool takeAny(QueuedPicture* out);

    // Hands every waiting entry over (for release) and empties the queue.
    std::vector<QueuedPicture> takeAll();

    bool empty() const { return waiting_.empty(); }
    size_t size() const { return waiting_.size(); }

private:
    // Index of the earliest entry (oldest sequence, then lowest POC) among
    // those whose sequence passes the filter; -1 if none.
    template <typename Filter>
    int earliest(Filter filter) const;
    QueuedPicture removeAt(int index);

    std::vector<QueuedPicture> waiting_;
};

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_PICTURE_OUTPUT_QUEUE_H
