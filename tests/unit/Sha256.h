// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fernwell::test
{
/** SHA-256 (FIPS 180-4), fed in pieces. The shared code links no JUCE
    cryptography module, and a digest of the engine's output is all the tests
    need it for. */
class Sha256
{
public:
    // Bytes collect in `block`, and `compress()` runs each time 64 are there, so the way a message
    // is split over calls does not change the digest. A size of zero reads nothing and changes
    // nothing.
    void update (const std::uint8_t* data, std::size_t size) noexcept
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            block[blockUsed++] = data[i];

            // Emptying a full block at once keeps `blockUsed` between 0 and 63 from call to call,
            // so the write above stays inside the array.
            if (blockUsed == block.size())
            {
                compress();
                blockUsed = 0;
            }
        }

        bitCount += (std::uint64_t) size * 8;
    }

    void update (const std::string& text) noexcept
    {
        update (reinterpret_cast<const std::uint8_t*> (text.data()), text.size());
    }

    /** The digest as 64 lower-case hex digits. Ends the hashing. */
    std::string hexDigest()
    {
        // The padding below also goes through `update()`, which adds to `bitCount`, so the message
        // length has to be saved first.
        const std::uint64_t messageBits = bitCount;
        const std::uint8_t one = 0x80, zero = 0;
        update (&one, 1);

        // Zeros fill up to byte 56, leaving eight for the length. A 3-byte message needs 52 of
        // them; a 60-byte one has 61 bytes used after the 0x80, so three zeros complete that block
        // and 56 more go into the next.
        while (blockUsed != 56)
            update (&zero, 1);

        // The length goes in high byte first. Its eighth byte fills the block and sets off the
        // last `compress()`, so `state` is final when the loop ends.
        for (int shift = 56; shift >= 0; shift -= 8)
        {
            const auto byte = (std::uint8_t) (messageBits >> shift);
            update (&byte, 1);
        }

        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;

        for (auto word : state)
            for (int shift = 28; shift >= 0; shift -= 4)
                hex += digits[(word >> shift) & 0xf];

        return hex;
    }

private:
    // `n` must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    static std::uint32_t rotateRight (std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

    void compress() noexcept
    {
        static constexpr std::uint32_t k[64] {
            0x428a2f98,
            0x71374491,
            0xb5c0fbcf,
            0xe9b5dba5,
            0x3956c25b,
            0x59f111f1,
            0x923f82a4,
            0xab1c5ed5,
            0xd807aa98,
            0x12835b01,
            0x243185be,
            0x550c7dc3,
            0x72be5d74,
            0x80deb1fe,
            0x9bdc06a7,
            0xc19bf174,
            0xe49b69c1,
            0xefbe4786,
            0x0fc19dc6,
            0x240ca1cc,
            0x2de92c6f,
            0x4a7484aa,
            0x5cb0a9dc,
            0x76f988da,
            0x983e5152,
            0xa831c66d,
            0xb00327c8,
            0xbf597fc7,
            0xc6e00bf3,
            0xd5a79147,
            0x06ca6351,
            0x14292967,
            0x27b70a85,
            0x2e1b2138,
            0x4d2c6dfc,
            0x53380d13,
            0x650a7354,
            0x766a0abb,
            0x81c2c92e,
            0x92722c85,
            0xa2bfe8a1,
            0xa81a664b,
            0xc24b8b70,
            0xc76c51a3,
            0xd192e819,
            0xd6990624,
            0xf40e3585,
            0x106aa070,
            0x19a4c116,
            0x1e376c08,
            0x2748774c,
            0x34b0bcb5,
            0x391c0cb3,
            0x4ed8aa4a,
            0x5b9cca4f,
            0x682e6ff3,
            0x748f82ee,
            0x78a5636f,
            0x84c87814,
            0x8cc70208,
            0x90befffa,
            0xa4506ceb,
            0xbef9a3f7,
            0xc67178f2,
        };

        std::uint32_t w[64];

        // Words are read high byte first whatever the machine's byte order. The casts come before
        // the shifts because a bare byte would be promoted to a signed int.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t) block[(size_t) i * 4] << 24 | (std::uint32_t) block[(size_t) i * 4 + 1] << 16
                   | (std::uint32_t) block[(size_t) i * 4 + 2] << 8 | (std::uint32_t) block[(size_t) i * 4 + 3];

        for (int i = 16; i < 64; ++i)
        {
            const auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        // This copies `state`, so the old values are still there to be added to at the end.
        auto [a, b, c, d, e, f, g, h] = state;

        for (int i = 0; i < 64; ++i)
        {
            const auto t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25))
                            + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const auto t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22))
                            + ((a & b) ^ (a & c) ^ (b & c));
            // Order matters: each variable takes its neighbour's value before that neighbour is
            // overwritten, and `e` needs `d` from before the shift.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }

        const std::uint32_t results[8] { a, b, c, d, e, f, g, h };

        for (size_t i = 0; i < 8; ++i)
            state[i] += results[i];
    }

    // Nothing sets these starting values again, so each message needs a new object.
    std::array<std::uint32_t, 8> state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    std::array<std::uint8_t, 64> block {};
    std::size_t blockUsed = 0;
    std::uint64_t bitCount = 0;
};
} // namespace fernwell::test
