// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the seed corpora of the fuzz targets into the folder given on the
// command line, one subfolder per target. The seeds are made by the code that
// ships (real state blocks, the factory preset files as the processor writes
// them), so they follow every change of the formats without a refresh.
//
//   fernwell_fuzz_seeds <folder>

#include "FuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The folder is created on demand, and the result of createDirectory is not looked at because a
// missing folder makes the write below fail. An existing seed of the same name is replaced, so a
// second run into the same folder overwrites its seeds.
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();

    if (! folder.getChildFile (name).replaceWithData (data, size))
        fernwell::fuzz::fail ("replaceWithData", "cannot write " + folder.getChildFile (name).getFullPathName());
}

// The byte count leaves out the terminating zero, so a seed ends with its last character.
void write (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    write (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Wraps the XML in the block layout that getXmlFromBinary reads: a magic number, the text length,
// the text and a zero byte.
juce::MemoryBlock stateBlockFor (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Needs a processor still in its initial state, because the first block becomes both the "default"
// seed and the base of the variants. It leaves the last listed preset loaded.
void writeStateSeeds (FernwellAudioProcessor& proc, const juce::File& folder)
{
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    write (folder, "default", block.getData(), block.getSize());

    // Parsed before the loop reuses the block for presets, so the variants differ from the
    // defaults only by their own change.
    const auto defaults = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    int index = 0;

    for (const auto& name : proc.presetManager.getPresetList())
    {
        proc.presetManager.loadPreset (name);
        proc.getStateInformation (block);
        // Seeds are numbered in list order, which keeps spaces and other characters of preset
        // names out of the file names.
        write (folder, "preset-" + juce::String (index++), block.getData(), block.getSize());
    }

    // Documents the reader treats specially.
    auto variant = [&] (const char* name, auto change) {
        // Each variant changes its own deep copy, so changes never add up from one seed to the
        // next.
        auto xml = std::make_unique<juce::XmlElement> (*defaults);
        change (*xml);
        const auto variantBlock = stateBlockFor (*xml);
        write (folder, name, variantBlock.getData(), variantBlock.getSize());
    };

    // clang-format off
    variant ("lower-case-root", [] (juce::XmlElement& xml) { xml.setTagName ("parameters"); });
    variant ("other-root",      [] (juce::XmlElement& xml) { xml.setTagName ("Other"); xml.setAttribute ("currentPreset", "Elsewhere"); });
    variant ("no-name",         [] (juce::XmlElement& xml) { xml.removeAttribute ("currentPreset"); });
    // clang-format on
    variant ("wet-only", [] (juce::XmlElement& xml) {
        // Only the children go; the root keeps its currentPreset attribute. WET is then the one
        // parameter the document mentions.
        xml.deleteAllChildElements();
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", "WET");
        param->setAttribute ("value", 75.0);
    });
    variant ("size-without-value", [] (juce::XmlElement& xml) {
        if (auto* size = xml.getChildByAttribute ("id", "SIZE"))
            size->removeAttribute ("value");
    });
    variant ("strange-values", [] (juce::XmlElement& xml) {
        const char* values[] { "1e30", "-1e30", "inf", "-0", "12abc", "", "0x10", "7" };
        int i = 0;

        // The values repeat after eight parameters: a ninth has i = 8, and 8 % 8 = 0 gives it
        // "1e30" again. The 8 must match the length of the array.
        for (auto* param : xml.getChildIterator())
            param->setAttribute ("value", values[i++ % 8]);
    });
    variant ("extra-children", [] (juce::XmlElement& xml) {
        xml.setAttribute ("extra", "1");
        xml.createNewChildElement ("PARAM")->setAttribute ("id", "NOPE");
        // This WET sits one level below the root's own children, and neither added PARAM has a
        // value.
        xml.createNewChildElement ("OTHER")->createNewChildElement ("PARAM")->setAttribute ("id", "WET");
    });

    // Elements nested as deep as the reader takes, one level deeper, and far
    // deeper: the last ran the stack out before the reader counted levels.
    for (const int depth : { 64, 65, 10000 })
    {
        // The root counts as the first level, hence depth - 1: for 64, the text holds 63 nested
        // <a> elements inside Parameters.
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Deep\">"
                          + juce::String::repeatedString ("<a>", depth - 1) + juce::String::repeatedString ("</a>", depth - 1)
                          + "</Parameters>";
        juce::MemoryOutputStream deep;
        // The block is framed by hand in the layout copyXmlToBinary writes. Both integers are
        // little-endian, and the length does not count the closing zero byte.
        deep.writeInt (0x21324356);
        deep.writeInt ((int) text.getNumBytesAsUTF8());
        deep << text;
        deep.writeByte (0);
        write (folder, "nested-" + juce::String (depth) + "-deep", deep.getData(), deep.getDataSize());
    }

    // Broken blocks: cut short, a wrong magic number, a length beyond the data.
    proc.getStateInformation (block);
    // Eight bytes of header and 32 of text remain, while the length field still gives the full
    // text.
    write (folder, "truncated", block.getData(), 40);
    auto wrongMagic = block;
    // Flips the lowest bit of the first byte, 0x56 to 0x57; the rest of the block stays intact.
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    write (folder, "wrong-magic", wrongMagic.getData(), wrongMagic.getSize());
    auto longLength = block;
    // Bytes 4 to 7 hold the length, lowest byte first, so 0x7f in byte 6 alone claims 0x7f0000 =
    // 8323072 bytes. The top byte is left alone, which keeps the length positive.
    static_cast<unsigned char*> (longLength.getData())[6] = 0x7f;
    write (folder, "length-beyond-data", longLength.getData(), longLength.getSize());
}

// The index runs on from the factory files to the edge documents: after 24 factory files the first
// of these is "edge-24".
void writePresetJsonSeeds (FernwellAudioProcessor& proc, const juce::File& folder)
{
    int index = 0;

    for (const auto& file : fernwell::fuzz::presetsFolder().getChildFile ("Factory").findChildFiles (juce::File::findFiles, false, "*.json"))
        write (folder, "factory-" + juce::String (index++), file.loadFileAsString());

    // Saves whatever the processor holds, which is the last preset writeStateSeeds loaded. Saving
    // here, after the state seeds, keeps "Seed" out of the list they walk through.
    proc.presetManager.savePreset ("Seed");
    write (folder, "user", fernwell::fuzz::presetsFolder().getChildFile ("User/Seed.json").loadFileAsString());

    const char* documents[] {
        "{}",
        "[]",
        "{\"parameters\": []}",
        "{\"parameters\": 3}",
        "{\"parameters\": {\"WET\": 0.5, \"NOPE\": 1}}",
        "{\"parameters\": {\"DRY\": null, \"SIZE\": true, \"TYPE\": \"0.4x\", \"DECAY\": 1.5, \"LPFREQ\": -1, \"CHARACTER\": \"nan\"}}",
        "{\"parameters\": {\"WET\": 1e400, \"DRY\": -1e400, \"SIZE\": \"inf\"}, \"factory\": true}",
    };

    for (const auto* text : documents)
        write (folder, "edge-" + juce::String (index++), text);

    // Nested as deep as the parser takes, one level deeper, and far deeper:
    // the last ran the stack out before the parser counted levels. Text
    // after a document makes it no document.
    for (const int depth : { 64, 65, 20000 })
        write (folder, "arrays-" + juce::String (depth) + "-deep",
               juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth));

    // Unlike the arrays, which are empty at the centre, these hold a number there, and each level
    // uses the key "parameters".
    for (const int depth : { 64, 65, 5000 })
        write (folder, "objects-" + juce::String (depth) + "-deep",
               juce::String::repeatedString ("{\"parameters\":", depth) + "0.5" + juce::String::repeatedString ("}", depth));

    write (folder, "text-after-the-document", "{\"parameters\": {\"WET\": 0.25}} and more");
}

void writeNameSeeds (const juce::File& folder)
{
    // Each line is an operation letter and a name, as the preset name target reads them. The first
    // script saves, loads, queries and deletes a preset, then loads it again when it should be
    // gone. That target stops after 16 lines, so a longer script would be cut off.
    const char* scripts[] {
        "sMy Preset\nlMy Preset\nfMy Preset\ndMy Preset\nlMy Preset\n",
        "sHall - Cathedral\nfHall - Cathedral\ndHall - Cathedral\nlHall - Cathedral\n",
        "s../outside\nl../outside\nd../../outside\nf../Factory/Hall - Cathedral\n",
        "s~\ns~/x\ns.\ns..\ns/tmp/fernwell-fuzz-x\nd/tmp/fernwell-fuzz-x\n",
        "n\np\nn\nsZ\nn\np\n",
        "s.hidden\nl.hidden\nd.hidden\n",
        "sa\\b\nla\\b\nsC:\\x\n",
        "s\xc3\x9cmlaut \xe2\x98\x83\nl\xc3\x9cmlaut \xe2\x98\x83\nsbad \xff\xfe\n",
        "sDefault\nlDefault\ndDefault\n",
        "sx.json\nlx.json\ndx\ndx.json\n",
        "s \ns  \nl \n",
    };

    int index = 0;

    for (const auto* text : scripts)
        write (folder, "script-" + juce::String (index++), text, std::strlen (text));
}

void writeResourceSeeds (const juce::File& folder)
{
    // The first six are the served paths. The others are resource names for the lookups by name,
    // which get the same input, and near misses such as another case, a missing slash or a query.
    const char* paths[] { "/", "/index.html", "/js/juce/index.js", "/js/juce/check_native_interop.js",
                          "/img/paper.jpg", "/img/flora.png", "paper_jpg", "flora_png", "index_html",
                          "index_js", "check_native_interop_js", "paper.jpg", "/index.html?x=1",
                          "/IMG/PAPER.JPG", "img/paper.jpg", "/img/../index.html", "/img/flora.png#top" };
    int index = 0;

    for (const auto* path : paths)
        write (folder, "path-" + juce::String (index++), path);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    // An absolute argument is taken as it is, a relative one from the directory in which the
    // program was started.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    fernwell::fuzz::setUpProcess();

    {
        // Created after setUpProcess, and gone before the name and resource seeds, which need no
        // processor. The state seeds come first because they need its untouched defaults.
        FernwellAudioProcessor proc;
        writeStateSeeds (proc, out.getChildFile ("fuzz_state_restore"));
        writePresetJsonSeeds (proc, out.getChildFile ("fuzz_preset_json"));
    }

    writeNameSeeds (out.getChildFile ("fuzz_preset_names"));
    writeResourceSeeds (out.getChildFile ("fuzz_resource_paths"));
    return 0;
}
