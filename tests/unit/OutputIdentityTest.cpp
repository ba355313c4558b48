// SPDX-License-Identifier: AGPL-3.0-or-later
// The processor's output, bit for bit, against digests recorded from release
// 1.5.5. The reference chain tests build their reference from the same JUCE
// classes as the engine, so they cannot see a change inside juce::Reverb or
// juce::dsp::DelayLine; this test can. Each case drives the processor at one
// sample rate and block size over a fixed input, with parameter changes
// between blocks, a silence long enough for every stage to rest, and sound
// again, and hashes every output sample as little-endian float32.
//
// A failure prints the digest each case gave, ready to paste into the table,
// but only a deliberate change of the engine's sound may replace a recorded
// digest.
//
// The digests hold on x86-64 with SSE, where JUCE flushes denormals to zero,
// and with glibc's sinf for the modulators: the same for GCC 12 (Release and
// Debug), for clang 22 with the address and undefined-behaviour sanitizers,
// and for glibc's sinf with and without FMA. Elsewhere the samples may
// legitimately differ (a build without SSE keeps denormals, another libm
// rounds some sines otherwise), so the cases are skipped there and say why.

#include <gtest/gtest.h>

#include "EngineProbe.h"
#include "ProcessorTestUtils.h"
#include "Sha256.h"

#include <bit>
#include <cstdint>
#include <map>
#include <vector>

using namespace fernwell::test;

namespace
{
// Indexed by Case::type, which is also the value given to TYPE, so the order must follow the
// processor's voicings. The names form the first part of the keys in recordedDigests; renaming one
// leaves its digests unfound.
const char* const typeNames[] { "booth", "room", "hall", "spring", "plate", "ambient" };

/** Noise from a linear congruential generator, so that the input is the same
    on every platform and library version; whole stretches of exact silence
    where the scenario wants the engine to rest. */
class TestSignal
{
public:
    explicit TestSignal (std::uint32_t seed) noexcept : state (seed) {}

    float next() noexcept
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence depends on nothing
        // but the seed.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float's significand and the scale is a power of two, so no step
        // rounds. A shifted state of 12582912, for instance, becomes 1.5 and then exactly 0.5.
        return (float) (state >> 8) * (1.0f / 8388608.0f) - 1.0f; // [-1, 1), 24 bits
    }

private:
    std::uint32_t state;
};

// One parameter change of the scenario. A list of these has to be sorted by time, because run
// walks through it once with a single index and stops at the first change that is not yet due.
struct Change
{
    double atSeconds;
    const char* id;
    // In the parameter's own units, such as hertz or percent, and not normalised to the range 0 to
    // 1.
    float value;
};

// One configuration to render. Its fields together make up the key of its digest, so two cases
// that differ in anything the output depends on must also differ in caseName.
struct Case
{
    // Both an index into typeNames and the value set for TYPE; it also shifts the seed of the
    // first channel's noise.
    int type;
    double sampleRate;
    int blockSize;
    int channels; // 2: stereo in and out; 1: mono in and out
};

// Builds the key used in recordedDigests, for example "hall/48000/256" in stereo and
// "hall/48000/256/mono" in mono. The rate is cut to a whole number, which is enough for the rates
// used here.
std::string caseName (const Case& c)
{
    return std::string (typeNames[c.type]) + "/" + std::to_string ((int) c.sampleRate) + "/"
           + std::to_string (c.blockSize) + (c.channels == 1 ? "/mono" : "");
}

// Where the input sounds: a first stretch, then from the wake-up on. The
// wake-up falls inside a block for every block size here.
constexpr double soundEndsAt = 0.9, soundResumesAt = 3.2004, soundEndsAgainAt = 3.5, scenarioEndsAt = 3.7;

/** The changes each case goes through, applied at the first block boundary
    at or after their time. The short decay from 0.8 s lets the tail die out
    within the silence, so that every stage rests before the sound resumes. */
std::vector<Change> changesFor (int type)
{
    // Half way round the list of six voicings, so it differs from the case's own: hall (2)
    // switches to ambient (5), and spring (3) wraps round to booth (0). The scenario goes there at
    // 0.45 s and returns at 0.6 s, which covers switching in both directions.
    const auto other = (float) ((type + 3) % numReverbTypes);

    // The times must not decrease. Entries with the same time take effect before the same block,
    // in the order they are listed. Any edit here, even to one value, changes the output and with
    // it the digests of the cases.
    return {
        { 0.0, "TYPE", (float) type },
        { 0.0, "CHARACTER", -40.0f },
        { 0.0, "LPON", 1.0f },
        { 0.0, "LPFREQ", 120.0f },
        { 0.0, "WET", 60.0f },
        { 0.0, "DRY", 80.0f },
        { 0.15, "CHARACTER", 60.0f },
        { 0.15, "DECAY", 1.7f },
        { 0.15, "SIZE", 80.0f },
        { 0.3, "LPFREQ", 300.0f },
        { 0.3, "WET", 100.0f },
        { 0.3, "DRY", 0.0f },
        { 0.45, "TYPE", other },
        { 0.6, "TYPE", (float) type },
        { 0.7, "LPON", 0.0f },
        { 0.7, "CHARACTER", 0.0f },
        { 0.8, "DECAY", 0.5f },
        { 0.8, "SIZE", 0.0f },
        { 0.8, "WET", 80.0f },
        { 0.8, "DRY", 50.0f },
        { 2.6, "CHARACTER", -75.0f },
        { 2.6, "LPON", 1.0f },
        { 2.6, "LPFREQ", 60.0f },
    };
}

// Feeds samples to the hash as four bytes each, lowest byte first, gathered in a small buffer so
// that the hash is not called once per sample. Where the pieces are cut has no effect on the
// digest; only the sequence of bytes counts.
void appendLittleEndian (Sha256& hash, const float* samples, int numSamples)
{
    // Room for 64 samples. The size has to stay a multiple of 4, because the test for a full
    // buffer comes after a whole sample has been written.
    std::uint8_t bytes[4 * 64];
    int used = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // Takes the bit pattern and not the value, so even 0.0 and -0.0, which compare equal, give
        // different digests.
        const auto bits = std::bit_cast<std::uint32_t> (samples[i]);

        // Shifting fixes the byte order whatever the machine's own is: 1.0f has the bits
        // 0x3f800000 and goes in as 00, 00, 80, 3f.
        for (int b = 0; b < 4; ++b)
            bytes[used++] = (std::uint8_t) (bits >> (8 * b));

        if (used == (int) sizeof (bytes))
        {
            hash.update (bytes, (size_t) used);
            used = 0;
        }
    }

    // Passes on what is left after the last full buffer. With a block of 7 samples that is the
    // whole 28 bytes; with 64 or a multiple of it nothing is left and the length is 0.
    hash.update (bytes, (size_t) used);
}

// What run reports about one case. An outcome left at its defaults, with an empty digest, means
// that the processor did not accept the channel layout; a finished run gives a digest in
// hexadecimal, which is never empty.
struct Outcome
{
    std::string digest;
    bool rested = false; // every stage rested at some point of the silence
    bool wokeUp = false; // and ran again once the sound resumed
};

// Renders the whole scenario for one case through a processor of its own, so no state carries over
// from another case. Each block goes through the same steps: apply the changes that are due, fill
// in the input, process, hash the output, then ask the probe whether the engine is resting.
Outcome run (const Case& c)
{
    FernwellAudioProcessor proc;
    const FernwellEngineProbe probe (proc);

    // The layout is settled before prepareToPlay, so that the processor prepares for the channel
    // count it will be given.
    if (! setLayout (proc, c.channels, c.channels))
        return {};

    proc.prepareToPlay (c.sampleRate, c.blockSize);

    const auto changes = changesFor (c.type);
    size_t nextChange = 0;

    // The two channels get different seeds so that left and right are not alike; a fault that
    // swaps or mixes them would otherwise be hidden. Mono uses the first generator only.
    TestSignal signals[2] { TestSignal (0x2545f491u + (std::uint32_t) c.type), TestSignal (0x9e3779b9u) };
    // Rounds up to the first sample at or after the given time. At 48000 Hz the wake-up at 3.2004
    // s is 153619.2 and becomes sample 153620, which is the 21st sample of a 256-sample block
    // starting at 153600.
    const auto sampleAt = [&] (double seconds) { return (std::int64_t) std::ceil (seconds * c.sampleRate); };
    const std::int64_t end = sampleAt (scenarioEndsAt);
    const std::int64_t firstSilent = sampleAt (soundEndsAt), resumes = sampleAt (soundResumesAt),
                       silentAgain = sampleAt (soundEndsAgainAt);

    juce::AudioBuffer<float> block (c.channels, c.blockSize);
    Sha256 hash;
    Outcome outcome;

    for (std::int64_t start = 0; start < end; start += c.blockSize)
    {
        // The last block is cut to what remains. At 48000 Hz the scenario has 177600 samples, so
        // with blocks of 4096 the final one starts at 176128 and holds 1472.
        const int n = (int) std::min<std::int64_t> (c.blockSize, end - start);

        // Looking at the start of the block keeps parameters constant within it. The change at
        // 0.15 s is due at sample 7200 for 48000 Hz; blocks of 256 apply it at 7424 and blocks of
        // 4096 at 8192. This is one reason why the digests differ between block sizes.
        while (nextChange < changes.size() && sampleAt (changes[nextChange].atSeconds) <= start)
        {
            setParameter (proc, changes[nextChange].id, changes[nextChange].value);
            ++nextChange;
        }

        // Gives the processor a buffer of exactly n samples, so a short last block is not padded.
        // The old content is neither kept nor cleared, which is fine because the loop below writes
        // every sample; the last argument avoids a new allocation when the size shrinks.
        block.setSize (c.channels, n, false, false, true);

        for (int i = 0; i < n; ++i)
        {
            const auto t = start + i;
            // Both stretches include their first sample and exclude their last bound, so the
            // silence runs from firstSilent up to but not including resumes, and the scenario ends
            // in silence again after silentAgain.
            const bool sounding = t < firstSilent || (t >= resumes && t < silentAgain);

            for (int ch = 0; ch < c.channels; ++ch)
            {
                // Drawing a value for each sample ties the noise at a given time to that time
                // alone, whatever the block size or the length of the silence. Halving keeps the
                // input within -0.5 and 0.5.
                const float x = signals[ch].next() * 0.5f; // every channel's generator moves on in silence too
                block.setSample (ch, i, sounding ? x : 0.0f);
            }
        }

        // The processor works in place: from here on the block holds the output and the input is
        // gone.
        process (proc, block);

        // Channels are hashed one after the other within each block, not interleaved. The order of
        // bytes therefore depends on the block size, so two sizes would give different digests
        // even for identical samples, and this order must stay as it is for the recorded ones to
        // hold.
        for (int ch = 0; ch < c.channels; ++ch)
            appendLittleEndian (hash, block.getReadPointer (ch), n);

        // The probe is read after the block has been processed. Blocks that end by the resumption
        // count towards resting, and the block in which the sound resumes already belongs to the
        // second branch. Waking up is accepted only after a rest, since an engine that had run
        // throughout would otherwise pass as woken.
        if (start + n <= resumes)
            outcome.rested = outcome.rested || probe.wetPathRested();
        else if (start < silentAgain)
            outcome.wokeUp = outcome.wokeUp || (outcome.rested && ! probe.wetPathRested());
    }

    outcome.digest = hash.hexDigest();
    return outcome;
}

// Recorded from release 1.5.5 (GCC 12, Release, x86-64, glibc 2.36).
const std::map<std::string, std::string> recordedDigests {
    { "ambient/44100/256", "752195925218e3d8717da567f8f696fcbe64619cea5af386a797c9fe8c7641f9" },
    { "ambient/44100/4096", "b05e9af1d768bc3e1d4c4e495682b86e1a34ba2c40315b3fc4cb10909b31649c" },
    { "ambient/44100/512", "b62e4426e42d1bf04bd477e01981164fa9ca204acb76b29126480d9153041b55" },
    { "ambient/44100/64", "c1b1cf17ad215d27ea90e127a0c6a4489f8d3197538ca1f4ec3dee864cc02a48" },
    { "ambient/44100/7", "b16aaa30f02fa624ee16687a24a2f697e87b44647e5d158142c49d86bb7677bd" },
    { "ambient/48000/256", "c7d66bca963620d06a41b45b682c9d1501669eda6d6a319ec092cafaea0f05bd" },
    { "ambient/48000/256/mono", "144b2f6a542c9c57de4696d28170c3c9bba46b0df27b48d209c12ad1e1e5c914" },
    { "ambient/48000/4096", "19a9e89a5e61942dccae319a7027872ee33f6ad030600b6652a93082d5ac2a32" },
    { "ambient/48000/512", "a9513d749de3bd43120ea2390b3bc1e26d36a93592cfbde2abeafe818359e13d" },
    { "ambient/48000/64", "cef43dace81087e2baaaa90606999def958a6c4f6295d99ac03a73d02560315c" },
    { "ambient/48000/7", "89cb6787a47268a21c87ca651f961e166628588670f2133e878ff04a7154a3cf" },
    { "ambient/96000/256", "ae70562f21934e3766612b270498271e6012835f091d1e7a2790cf5b50ca2970" },
    { "ambient/96000/4096", "0647d038a2e055ddcc8216509c8e0d6769be5af3e4b610871f30d21636eac3c9" },
    { "ambient/96000/512", "d37971b0b5e5ee682c9622f5b0c82780398ea361a3337e6d74f2d15c6eb08a95" },
    { "ambient/96000/64", "13f93219b6c3e4045771b39ca5ebb164562fd243df332cd4f4676be232dfa7ca" },
    { "ambient/96000/7", "a3130d9909497aa613f45258b91fbc2bb9ec6c2ff599d8453da166f2fe8a1b7a" },
    { "booth/44100/256", "64584a9a3ba4a937e6c0f057244c9102a2b2f1443420c43d7518901f0fcac048" },
    { "booth/44100/4096", "170197b1eab781119138c00ed7c144adee9bfd4fbd1cdf7164e4594e49f27547" },
    { "booth/44100/512", "bfbd8be536b37393ad5d379e358a1f80d51a240f7b75ffff3b31251dd04996d0" },
    { "booth/44100/64", "1b3f6a83a199e9db962ddca5911d4879ee5d611a59bc3a9a889fc4c3f9fbfc77" },
    { "booth/44100/7", "1b1878845ccc3ef8d1a111d55b3e8136f885c3311d5129518f142f46ede3e194" },
    { "booth/48000/256", "e52510f5d8a3b500d2ad39b4da0e30de22ffa53fbb3e9cd7fd38a00d757404e4" },
    { "booth/48000/256/mono", "498a0a309033977938d20df6f3121b731bd8bb8a5feb1b6137bed94de9f6beb0" },
    { "booth/48000/4096", "f91d544d52321d7cc06b0251e2297f7c2db676aac355146f19c37aa06bbcb3b0" },
    { "booth/48000/512", "48e9177f7d3fc86f69902f1bfeed5b24df62ec692097909b0b66cde727fd5b00" },
    { "booth/48000/64", "94870e9d4d57b728d8cb269e1908e221d020171ad40f22bf59cd8f6a903db80e" },
    { "booth/48000/7", "566fb63dd915553c9f4ff1f0f00232ebb08f0eb637dd2999dae5fbe55acbb15f" },
    { "booth/96000/256", "86d63429eb66bfa91c0ed87de04054f0809faa7f2b7b4d305ea02e4c2400fe10" },
    { "booth/96000/4096", "b4e7b58218767c8d300ced050e097c0cb7edbbc5f722833cca27984f976ec13f" },
    { "booth/96000/512", "01c1580cdc8cb2f53f7516803dfa77142fa55f96791a5eef57b59519b66f322a" },
    { "booth/96000/64", "a492cf519415a988e53128cac32755ed7d26207d8dd58e1aefa86234e08c30ad" },
    { "booth/96000/7", "96c31382f8e3b6ea00ab8472e80434f85fc514da2308e0d161edc1297fe3dbf6" },
    { "hall/44100/256", "ae77693a62c5a1248a86c0a44ce9b288b15558a37171880553ee9b8d6e236565" },
    { "hall/44100/4096", "622b3138dddfc147aec2232964bef13ea8774ba1dd1681bcdd768f71812b0f37" },
    { "hall/44100/512", "20ee570cf4377c01db4eab6575f7220f018d62bc56d0f749e024a06d9275c95a" },
    { "hall/44100/64", "c70d373c32fbc5e7807053fd1a10504a2310ebbfe0476e27b826fd3cf57ad4dd" },
    { "hall/44100/7", "bc91816489e8dcb8b7db96f1abcc1e0aa68e1fd80668de65007157049ff6be23" },
    { "hall/48000/256", "abb06b2c85bdd7e16358b4b5699212b3f849c186815b48f19f4908a099ecb41e" },
    { "hall/48000/256/mono", "d2adefdb1fa881af8f9c02db2d17a138612127601a966a5f12d90116b579f9e6" },
    { "hall/48000/4096", "6604f0be5d2ef17ac6f26695fcce3704bfe34597d0c5d9de73b0b30a2e9e38fc" },
    { "hall/48000/512", "089b9b9e9dfba840d1915b6d4f4b2a9df9e36d9ec1bc6238ac0bcc604795923e" },
    { "hall/48000/64", "870a6edc075ac179a804b15b232a71b60fb1df51cb6e7bc1de6238a3e2b1b087" },
    { "hall/48000/7", "8b34cdb1fedfda3de4dcf47efec010ce9e1b4cec6a3c81eec65f3623435c146e" },
    { "hall/96000/256", "30507063f09adf3b9972cf3447ba35a3cc567564a4f0e6fb60bc25baaa304872" },
    { "hall/96000/4096", "1c2d80e1ae77d0fea0e26a52fea07308fdf8eafc18af7bd650bea88a3699100f" },
    { "hall/96000/512", "3dbe4221ec8632fc82cbbf796c81d3d414a52b6faacff378ce4697e92908cf86" },
    { "hall/96000/64", "508d068d97d26ba15bef55ef0883d9dd1964cd2eb40d5551d8aac5be320a8168" },
    { "hall/96000/7", "2948ff9b42fe810d2ba986f5a1fdde3031c92b2b135807812479c5dbdb621fb6" },
    { "plate/44100/256", "4943d171ddde845f49d9f435eeaf30465d9b937314debad5c39d879bb81d4f35" },
    { "plate/44100/4096", "89f973d9f9d67426a3882b617c1a0ba8aca17fca2da0834a55ec036d593bfcd4" },
    { "plate/44100/512", "0d2dce630559181251ae18925cf01a6645fc7a95c2255a6d77390a791491a91e" },
    { "plate/44100/64", "051db4d01725e250d659c498be07885d53ef1bd0cf4b00724133c59df59dcb7c" },
    { "plate/44100/7", "bdfeb2d229a916bb863224128b71485bed3547434ca823db4829c0e16fdaece8" },
    { "plate/48000/256", "79157dc4c24b3bbac79c35734d8bc10d241ddeb78c61db4bfb7a77f59bbcf85f" },
    { "plate/48000/256/mono", "afed22f2c9eaa2bf69e1b6d95ac8a70d0c3c30b1b5e5ef0bbafeddaf3adc88b2" },
    { "plate/48000/4096", "a64d05b9254caa173de1ab35db5c83271d276ae04d4843a87b0c87190c5350ae" },
    { "plate/48000/512", "2bfded16af9d3bb208dd537d759008fa9aef4cdeded0a118b7b62a724744b317" },
    { "plate/48000/64", "9c12402746f770f24fb21f8d49a09e543bf5537dabe8cdce03bca9b622995daf" },
    { "plate/48000/7", "33f6d0a23d5c5f5c618a571daedb867a00894ab7a383b7a7746dc28cc1889df0" },
    { "plate/96000/256", "e42a376fb79b8a4587aa9f0b58c2da69d9db92051122b636c164712d36a1a399" },
    { "plate/96000/4096", "eec8a0c0710b3c84314ba3b84cb19b988b7a9e04994c220fb524de5afa3b60f0" },
    { "plate/96000/512", "2c2d2639ef4883ba55684dfa79ce8bf7a1895f51ad345685cb8207d501ef8075" },
    { "plate/96000/64", "84b2ce7fa3eaace259fc1f8b4f756816efa33d2033c521521a1c71af7293ef99" },
    { "plate/96000/7", "00c6fbb82a5ae87566d3b89b5ea8346e4b36f8256840487f77276d02174a93e9" },
    { "room/44100/256", "45a9b0dd21951eedb0180dd5fe82bce268af862c47155bf0bf53b4244e6f5686" },
    { "room/44100/4096", "8c238956650f55a98a3b5de82aa4ef2fd81032db0b3d0e7177d2a8664c87b803" },
    { "room/44100/512", "5080c1f4e3026fd8eb05f39d13db4cf5a4d92ca3d8d88d73af66d082f11a84be" },
    { "room/44100/64", "71d98b0c6e2d835357640a334f4764fec16898b0d0996ac83df6f4f67f4deaa0" },
    { "room/44100/7", "9390ece57ca4980a716ec6acc7d9bb41b20b4e0910a9afcd4b1ae19b70826b1c" },
    { "room/48000/256", "e9f4458474818309b5b32c3fc59bd4dca0cd17547a5ab8cbb9ec124a1ba3c2b4" },
    { "room/48000/256/mono", "c3ec4e7e9cc9cdca84cab8cdd35ecb5186d288c842815b0488ba9c70c53b81ae" },
    { "room/48000/4096", "82fb2684dd60ed46e301ce50b50a7464d5abc0a4ff8450dee9db183d38d6cd86" },
    { "room/48000/512", "f736d126773d786db15c48ba371d44d2402dc5a5246c4f0b83294aef5d4639b3" },
    { "room/48000/64", "735b5e1f7d7825ae668fc92f555b5103c89e7bc0142f890d298607e9d038f01e" },
    { "room/48000/7", "1bcb6c6e08590db78454bf4ad28d298931667e9947faa82e8d0a19fac95a85ea" },
    { "room/96000/256", "dc9b5a03ebab8dd0095e809f000058431b6cd77064e70cc659774b630133fbc5" },
    { "room/96000/4096", "1f54eda6d37ae1a15bd8f2584b4ab490580439104b1dd1b7e9c2c8c5e32cf9db" },
    { "room/96000/512", "8c191ed25eeaebac23baaba9f146df71489ba5febe1ff2d70b190e3618e13ec8" },
    { "room/96000/64", "c0bfad440ac8ed47f778d1cd914bc2fa55daf12e25260e72d9284ac8ab4e2a35" },
    { "room/96000/7", "ac66b1993603f7b6cfc5a3aea04e92df5ec95f71fe3ebcf7ad0dac2db7919435" },
    { "spring/44100/256", "5a40d2b6677e2a81c3030c4f8d61d519c9ab55c6c6841bec4cebf67b5338f108" },
    { "spring/44100/4096", "a63f08802e9dd6ade1c59f2b10edcccaf8162fca7e4866fd8ba0d5a8cc3d9a2c" },
    { "spring/44100/512", "d4d2ed7cf4aa9e4eb1e715a515bf0f6c370314b9eed99368f3fda99e235389e8" },
    { "spring/44100/64", "671c407437d430aa050e62bf819ff9823385c15a2c5a5cb1df98c1db5ca0f886" },
    { "spring/44100/7", "c99bab4bf1495505f037f6fa88d39b7baa24ca44774707d990a3f3c524842780" },
    { "spring/48000/256", "3a6f58c26a3f3f31e869a9e405674ed9929ac7211d29fbbd7685cd4f79ae7a8e" },
    { "spring/48000/256/mono", "0b2cc17701a97fe25f82ff1e0a48034e89d9124ed14a8b83b7c3cd73a4966cae" },
    { "spring/48000/4096", "9cccc7ea6da0ad1bdc0d75787cc1b1b213d6b94736a368d256f2a88bba6259ac" },
    { "spring/48000/512", "78a3e044d97d70aef5609fd230e91a739e226b188bd5e929d7608975b636fe81" },
    { "spring/48000/64", "2be113a7a23df8b8795dceba2fb2993cc686eb0e1618b01d5f3580caa018c865" },
    { "spring/48000/7", "0ac88133940bc4917d60a6ddd00888e4044420e0be3bb427ff50e49b43d77145" },
    { "spring/96000/256", "8f18b0fe5f0b2370c906612a5013fc2686c46c11364ac4dbb1d8b28fd25f20b9" },
    { "spring/96000/4096", "71207760c358afd8c708e5939eeba6ab4060664b00c9775ed6c8f2c6fc35fdef" },
    { "spring/96000/512", "de30d17752681805c9613a39da09844d2c673cbb8be19341dc4382a5ca542d90" },
    { "spring/96000/64", "b13345dbc9b9c432822f0e7184ff215c22c48037b2e3e7b8a4b61952df48b845" },
    { "spring/96000/7", "9b4f6773367df6b0024b8875ac84f6218873af843e40e8e9d9714741ae8f64cd" },
};

// Runs the cases one by one and compares their digests, going on after a mismatch so that one run
// yields the new digests of all the differing cases. It returns nothing because the skip and the
// assertion below leave it with a plain return, which gtest allows only in void functions.
void checkCases (const std::vector<Case>& cases)
{
#if ! (JUCE_INTEL && JUCE_64BIT && JUCE_USE_SSE_INTRINSICS && defined(__GLIBC__))
    // The macro returns from this function, so on such a build no case runs. The tests call this
    // function as their last step, so nothing else of theirs runs after the skip.
    GTEST_SKIP() << "the recorded digests are of x86-64 with SSE and glibc's libm; "
                    "this configuration may round some samples otherwise";
#endif

    std::string table;

    for (const auto& c : cases)
    {
        const auto name = caseName (c);
        SCOPED_TRACE (name);

        const auto outcome = run (c);
        // Without a layout there is no output to judge, so this ends the function: the cases after
        // this one are not run and the table is not printed.
        ASSERT_FALSE (outcome.digest.empty()) << "the processor refused the layout";
        // Resting and waking are checked apart from the digest. A matching digest alone would not
        // tell whether the scenario still reaches the resting state it is meant to cover.
        EXPECT_TRUE (outcome.rested) << "the engine never rested in the silence, so the case does not cover resting";
        EXPECT_TRUE (outcome.wokeUp) << "the engine did not run again when the sound resumed";

        const auto recorded = recordedDigests.find (name);
        // The placeholder can never equal a digest of hexadecimal digits, so a case without an
        // entry fails and its line is printed, which is also how the digests of a new case are
        // obtained.
        const auto expected = recorded != recordedDigests.end() ? recorded->second : std::string ("(none recorded)");
        EXPECT_EQ (outcome.digest, expected);

        // Writes the line in the form of the entries in recordedDigests, quotes and trailing comma
        // included.
        if (outcome.digest != expected)
            table += "    { \"" + name + "\", \"" + outcome.digest + "\" },\n";
    }

    if (! table.empty())
        ADD_FAILURE() << "digests this build gives for the cases that differ:\n"
                      << table;
}

// Five block sizes for each of the six voicings make 30 cases at one rate. The three rates give
// 90, and with the six in mono that matches the 96 entries of the table.
std::vector<Case> stereoCases (double sampleRate)
{
    std::vector<Case> cases;

    // 7 is the only size that is not a power of two, so its blocks start at odd as well as even
    // positions, and 4096 lets a single block span a long stretch of the scenario. A new size
    // needs digests for every voicing and rate.
    for (int blockSize : { 7, 64, 256, 512, 4096 })
        for (int type = 0; type < numReverbTypes; ++type)
            cases.push_back ({ type, sampleRate, blockSize, 2 });

    return cases;
}
} // namespace

//==============================================================================
TEST (Sha256, GivesTheStandardsDigests)
{
    // The hash is checked against known answers first, since a wrong one would make the digests
    // below meaningless. The 56-byte message is a useful length: with the padding byte and the
    // 8-byte length it comes to 65 bytes, just over one 64-byte block, so the padding spills into
    // a second.
    const struct
    {
        std::string message;
        const char* digest;
    } vectors[] {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    for (const auto& v : vectors)
    {
        Sha256 hash;
        hash.update (v.message);
        EXPECT_EQ (hash.hexDigest(), v.digest) << "message of " << v.message.size() << " bytes";
    }

    // The same message fed in uneven pieces.
    Sha256 pieces;
    const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

    // The 56 bytes go in as eight pieces of seven. The digest has to equal that of the whole
    // message, because the output is hashed in many small updates too.
    for (size_t i = 0; i < message.size(); i += 7)
        pieces.update (message.substr (i, 7));

    EXPECT_EQ (pieces.hexDigest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST (OutputIdentity, EveryVoicingAt44100HzGivesTheRecordedOutput) { checkCases (stereoCases (44100.0)); }
TEST (OutputIdentity, EveryVoicingAt48000HzGivesTheRecordedOutput) { checkCases (stereoCases (48000.0)); }
TEST (OutputIdentity, EveryVoicingAt96000HzGivesTheRecordedOutput) { checkCases (stereoCases (96000.0)); }

TEST (OutputIdentity, EveryVoicingInMonoGivesTheRecordedOutput)
{
    std::vector<Case> cases;

    // Mono is covered at one rate and one block size. The single channel here selects a mono
    // layout in run and adds "/mono" to the key, which keeps these digests apart from the stereo
    // ones at 48000 Hz and 256 samples.
    for (int type = 0; type < numReverbTypes; ++type)
        cases.push_back ({ type, 48000.0, 256, 1 });

    checkCases (cases);
}
