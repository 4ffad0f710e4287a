/*
 * Checks that the phone extensions setting, a list separated by semicolons, becomes both the
 * single filter string and the structured file types. The string and the descriptions show the
 * list as the user typed it, while the patterns used for matching are tidied, so the two may
 * differ for the same input.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sound/open_sound.h"

namespace telvane {
namespace {

TEST(OpenFilter, FileTypesFromThePhoneExtensions) {
    struct Row {
        const char* extensions;
        const char* text;
        const char* phoneDescription;
        std::vector<std::string> phonePatterns;
    };
    // An empty setting behaves like "vox". A trailing semicolon is not ignored: it leaves an empty
    // last entry, which becomes the pattern "*.".
    const Row rows[] = {
        {"",
         "Wave files (*.wav)|*.wav|Phone files (*.vox)|*.vox|All files (*.*)|*.*|",
         "Phone files (*.vox)",
         {"*.vox"}},
        {"vox",
         "Wave files (*.wav)|*.wav|Phone files (*.vox)|*.vox|All files (*.*)|*.*|",
         "Phone files (*.vox)",
         {"*.vox"}},
        {"vox;pcm",
         "Wave files (*.wav)|*.wav|Phone files (*.vox;*.pcm)|*.vox;*.pcm|All files (*.*)|*.*|",
         "Phone files (*.vox;*.pcm)",
         {"*.vox", "*.pcm"}},
        // What the user wrote is shown as written; the patterns drop blanks and leading dots.
        {"vox; .ALW",
         "Wave files (*.wav)|*.wav|Phone files (*.vox;*. .ALW)|*.vox;*. .ALW|All files (*.*)|*.*|",
         "Phone files (*.vox;*. .ALW)",
         {"*.vox", "*.ALW"}},
        {"vox;",
         "Wave files (*.wav)|*.wav|Phone files (*.vox;*.)|*.vox;*.|All files (*.*)|*.*|",
         "Phone files (*.vox;*.)",
         {"*.vox", "*."}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(openFilterText(r.extensions), r.text) << r.extensions;
        const auto types = openFileTypes(r.extensions);
        // There is one type more than the filter string shows: the string ends with All files, and
        // the list of sound files follows as the fourth.
        ASSERT_EQ(types.size(), 4u);
        EXPECT_EQ(types[0].description, "Wave files (*.wav)");
        EXPECT_EQ(types[0].patterns, std::vector<std::string>{"*.wav"});
        EXPECT_EQ(types[1].description, r.phoneDescription);
        EXPECT_EQ(types[1].patterns, r.phonePatterns);
        EXPECT_EQ(types[2].description, "All files (*.*)");
        // Here a file needs no dot in its name.
        EXPECT_EQ(types[2].patterns, std::vector<std::string>{"*"});
        // The files libsndfile reads, whatever the phone extensions.
        EXPECT_EQ(types[3].description.rfind("Sound files (*.wav;*.flac;", 0), 0u);
        // Only the presence of the pattern matters, not its place in the list.
        EXPECT_NE(std::find(types[3].patterns.begin(), types[3].patterns.end(), "*.mp3"),
                  types[3].patterns.end());
    }
}

}  // namespace
}  // namespace telvane
