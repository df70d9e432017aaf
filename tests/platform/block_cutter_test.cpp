/*
 * Feeds byte streams to a BlockCutter in varied chunk sizes and checks that they come back,
 * through a completion callback, as whole buffers in the order these were queued. Ring owns the
 * memory behind the buffers, and pattern supplies repeatable input to compare against. A buffer is
 * queued, filled by feed, handed to the callback and may be queued again from there; feed returns
 * the number of bytes that found no buffer.
 */
#include "platform/BlockCutter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using platform::BlockCutter;
using platform::WaveBuffer;

namespace {

// Buffers that circulate the way a capture client re-queues them.
struct Ring {
    // Each buffer points into the heap storage of its block, so the blocks must keep their size
    // and outlive the use of the buffers. A copied Ring would still point into the original's
    // blocks. The index stored in user lets a test read back the order of completion.
    Ring(std::size_t count, std::size_t bytes)
        : blocks(count, std::vector<char>(bytes))
        , buffers(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i].data = blocks[i].data();
            buffers[i].length = std::uint32_t(bytes);
            buffers[i].user = i;
            buffers[i].prepared = true;
        }
    }
    std::vector<std::vector<char>> blocks;
    std::vector<WaveBuffer> buffers;
};

std::vector<char> pattern(std::size_t size)
{
    std::vector<char> bytes(size);
    std::uint32_t x = 12345;
    for (char& b : bytes) {
        // Unsigned arithmetic wraps at 32 bits, so every run yields the same bytes and a shorter
        // pattern is a prefix of a longer one. The byte is taken from bits 23 to 30 because the
        // low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        b = char(x >> 23);
    }
    return bytes;
}

} // namespace

// Whatever sizes the server delivers, the caller sees the stream unchanged, cut into
// full buffers, in queue order.
TEST(BlockCutter, CutsAnyChunkingIntoExactBuffers)
{
    struct Case {
        const char* name;
        std::size_t bufferBytes;
        std::vector<std::size_t> chunks; // repeated until the stream is used up
    };
    const Case cases[] = {
        { "two bytes at a time", 3200, { 2 } },
        { "odd sizes", 3200, { 3, 7, 1 } },
        { "one buffer exactly", 3200, { 3200 } },
        { "one byte over a buffer", 3200, { 3201 } },
        { "one byte short of a buffer", 3200, { 3199 } },
        { "server fragments", 3200, { 4096 } },
        { "mixed", 3200, { 2, 4096, 1600, 100, 3198, 4094 } },
        { "level meter buffers", 4410, { 1764, 4096, 882 } },
        { "odd buffer length", 4411, { 4096, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(3, c.bufferBytes);
        BlockCutter cutter;
        for (WaveBuffer& b : ring.buffers)
            cutter.queue(&b);

        const std::size_t fullBuffers = 12;
        // The extra half buffer leaves a remainder to take back: 12 * 3200 + 1600 = 40000 bytes,
        // or 12 * 4411 + 2205 = 55137 for the odd length.
        const std::vector<char> input = pattern(fullBuffers * c.bufferBytes + c.bufferBytes / 2);
        std::vector<char> output;
        std::vector<std::uintptr_t> order;
        std::size_t offset = 0;
        std::size_t dropped = 0;
        for (std::size_t i = 0; offset < input.size(); ++i) {
            const std::size_t n = std::min(c.chunks[i % c.chunks.size()], input.size() - offset);
            // The callback runs inside feed and copies the bytes before it queues the buffer
            // again, because queueing sets bytesRecorded back to zero. One call can span buffers:
            // of 4096 bytes, 3200 complete the first buffer and 896 start the next.
            dropped += cutter.feed(input.data() + offset, n, [&](WaveBuffer* b) {
                EXPECT_TRUE(b->done);
                EXPECT_FALSE(b->queued);
                EXPECT_EQ(b->bytesRecorded, b->length);
                output.insert(output.end(), b->data, b->data + b->bytesRecorded);
                order.push_back(b->user);
                cutter.queue(b);
            });
            offset += n;
        }
        EXPECT_EQ(dropped, 0u);
        // Stops the test here on a wrong count.
        ASSERT_EQ(order.size(), fullBuffers);
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i % 3) << "buffer " << i;
        EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));

        // The half buffer still waiting comes back with reset, then the two empty ones.
        const auto rest = cutter.takeAll();
        ASSERT_EQ(rest.size(), 3u);
        EXPECT_EQ(rest[0]->bytesRecorded, c.bufferBytes / 2);
        EXPECT_TRUE(
            std::equal(rest[0]->data, rest[0]->data + rest[0]->bytesRecorded, input.begin() + long(output.size())));
        EXPECT_EQ(rest[1]->bytesRecorded, 0u);
        EXPECT_EQ(rest[2]->bytesRecorded, 0u);
        for (const WaveBuffer* b : rest) {
            EXPECT_TRUE(b->done);
            EXPECT_FALSE(b->queued);
        }
        EXPECT_TRUE(cutter.empty());
    }
}

TEST(BlockCutter, DropsWhatArrivesWhileNothingIsQueued)
{
    Ring ring(2, 100);
    BlockCutter cutter;
    std::vector<WaveBuffer*> completed;
    // Keeps the buffer without queueing it again, so the supply runs out.
    auto collect = [&](WaveBuffer* b) { completed.push_back(b); };

    // The temporary pattern lives until the end of the full expression, so its pointer stays valid
    // during the call.
    EXPECT_EQ(cutter.feed(pattern(40).data(), 40, collect), 40u);

    // Two buffers take 200 of 250 bytes; the last 50 have nowhere to go.
    cutter.queue(&ring.buffers[0]);
    cutter.queue(&ring.buffers[1]);
    const std::vector<char> input = pattern(250);
    EXPECT_EQ(cutter.feed(input.data(), input.size(), collect), 50u);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_TRUE(std::equal(ring.blocks[0].begin(), ring.blocks[0].end(), input.begin()));
    EXPECT_TRUE(std::equal(ring.blocks[1].begin(), ring.blocks[1].end(), input.begin() + 100));

    // A re-queued buffer starts empty, not where it stopped.
    cutter.queue(&ring.buffers[0]);
    EXPECT_EQ(ring.buffers[0].bytesRecorded, 0u);
    EXPECT_FALSE(ring.buffers[0].done);
    EXPECT_TRUE(cutter.isQueued(&ring.buffers[0]));
    EXPECT_FALSE(cutter.isQueued(&ring.buffers[1]));
}

TEST(BlockCutter, HoleBecomesSilence)
{
    Ring ring(1, 8);
    // A filling other than zero proves that the zeros found afterwards were written by feed.
    ring.blocks[0].assign(8, 'x');
    BlockCutter cutter;
    cutter.queue(&ring.buffers[0]);
    int completed = 0;
    EXPECT_EQ(cutter.feed(nullptr, 8, [&](WaveBuffer*) { ++completed; }), 0u);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(ring.blocks[0], std::vector<char>(8, 0));
}
