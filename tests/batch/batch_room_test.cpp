// The room a batch file needs, and which volume lacks it.

#include "batch/batch_room.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/batch/batch_fixtures.h"

namespace telvane {
namespace {

// Checks the room worked out from a sound's description, then the choice of the volume that is too
// full. The example is 1,000,000 A-law bytes, or 2,000,000 bytes as 16-bit samples: the temporary
// need is twice that, and the OKI need is twice the 500,000 bytes that 4-bit samples take.
// roomShortage() asks the temporary volume first and goes on to the output volume if the first has
// room.
TEST(BatchRoom, Arithmetic) {
    const SoundInfo alaw = describePhoneFile(PhoneFormat::ALaw, 8000, 1000000);
    EXPECT_EQ(temporaryRoomNeeded(alaw), 4000000u);
    EXPECT_EQ(outputRoomNeeded(alaw, ids::kOutLinear16), 4000000u);
    EXPECT_EQ(outputRoomNeeded(alaw, ids::kOutOki), 1000000u);
    EXPECT_EQ(outputRoomNeeded(alaw, ids::kOutWave), 2000000u);
    EXPECT_EQ(outputRoomNeeded(alaw, ids::kOutALaw), 2000000u);
    EXPECT_EQ(roomNeeded(alaw, ids::kOutOki).total(), 5000000u);
    SoundInfo odd = alaw;
    odd.sampleCount = 0;  // a header that counts no sample
    EXPECT_EQ(outputRoomNeeded(odd, ids::kOutWave), uint64_t{2000000} * 1000000);
    SoundInfo large = alaw;
    // Four times this is 16,106,127,360; cut to 32 bits it would be 3,221,225,472 and pass for a
    // smaller need.
    large.dataLength = 0xF0000000u;  // past 4 GB the need must not wrap round
    EXPECT_EQ(temporaryRoomNeeded(large), uint64_t{0xF0000000u} * 4);
}

// reserved is room already promised to files in hand and comes on top of the need on either
// volume. volumesAsked is 1 where the temporary volume settles the answer.
struct ShortageCase {
    const char* name;
    std::optional<uint64_t> tempFree;
    std::optional<uint64_t> outputFree;
    uint64_t reserved;
    RoomShortage shortage;
    size_t volumesAsked;
};

class RoomShortages : public ::testing::TestWithParam<ShortageCase> {};

// A need of 100 temporary and 10 output bytes.
TEST_P(RoomShortages, OfTheVolumeAskedFirst) {
    const ShortageCase& c = GetParam();
    test::TestPlatform system;
    std::vector<std::string> asked;
    system.space = [&](const std::string& d) {
        asked.push_back(d);
        return d == "tmp" ? c.tempFree : c.outputFree;
    };
    EXPECT_EQ(roomShortage({100, 10}, c.reserved, system, "tmp", "out"), c.shortage);
    ASSERT_EQ(asked.size(), c.volumesAsked);
    EXPECT_EQ(asked[0], "tmp");
}

// Free space has to exceed the need plus the reserve: for a need of 100, 101 passes, 100 fails,
// and so does 150 with 50 reserved.
const ShortageCase kShortages[] = {
    {"Room", 101, 11, 0, RoomShortage::None, 2},
    {"TemporaryJustTooSmall", 100, 11, 0, RoomShortage::Temporary, 1},
    {"OutputJustTooSmall", 101, 10, 0, RoomShortage::Output, 2},
    {"FilesInHandTakeTheTemporaryRoom", 150, 1000, 50, RoomShortage::Temporary, 1},
    {"FilesInHandTakeTheOutputRoom", 1000, 60, 50, RoomShortage::Output, 2},
    {"UnknownFreeSpaceIsRoom", std::nullopt, std::nullopt, 0, RoomShortage::None, 2},
};

INSTANTIATE_TEST_SUITE_P(Volumes, RoomShortages, ::testing::ValuesIn(kShortages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
