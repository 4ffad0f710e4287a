/*
 * Checks the rules behind the menu commands as plain functions, with no window and no sound
 * device. Settings and the current sound are boiled down to a few yes-or-no facts, and from a
 * command's number and those facts come the messages that refuse it, or none if it may run. The
 * refusals are tested with facts written by hand and the making of the facts is tested apart, so a
 * failure points to one of the two steps. The table of commands, the texts of the program slots,
 * the arguments a program starts with and the window's caption are checked as well. The tests
 * share no state.
 */
#include "commands/commands.h"

#include <gtest/gtest.h>

namespace telvane {
namespace {

struct Row {
    int id;
    // Written in the rows as four flags, in this order: a sound is loaded, there is a recording
    // device, there is a playback device, there is any sound device. So {true, false, true, false}
    // is enough for playback.
    CommandFacts facts;
    // Compared whole, so both the number of messages and their order count.
    std::vector<Refusal> want;
};

TEST(Commands, PreconditionsAndTheirMessages) {
    const CommandFacts none{};
    const CommandFacts all{true, true, true, true};
    const std::vector<Row> rows{
        {cmd::kPrompter, none, {{"Prompter", "Sorry, no input sound\r\ndevice installed."}}},
        {cmd::kPrompter, {false, true, false, true}, {}},
        {cmd::kRecord, none, {{"Record", "Sorry, no input sound\r\ndevice installed."}}},
        {cmd::kRecord,
         {true, false, true, true},
         {{"Record", "Sorry, no input sound\r\ndevice installed."}}},
        // Playback: both messages, the missing sound first.
        {cmd::kPlayback,
         none,
         {{"Playback", "Sorry, no file chosen yet."},
          {"Playback", "Sorry, no output sound\r\ndevice installed."}}},
        {cmd::kPlayback,
         {true, false, false, true},
         {{"Playback", "Sorry, no output sound\r\ndevice installed."}}},
        {cmd::kPlayback, {false, false, true, true}, {{"Playback", "Sorry, no file chosen yet."}}},
        {cmd::kPlayback, {true, false, true, false}, {}},
        {cmd::kConvert, none, {{"Convert", "Sorry, no file chosen yet."}}},
        {cmd::kFilter, none, {{"Filter", "Sorry, no file chosen yet."}}},
        {cmd::kCenter, none, {{"Center", "Sorry, no file chosen yet."}}},
        {cmd::kNormalize, none, {{"Normalize", "Sorry, no file chosen yet."}}},
        {cmd::kLeaderTrailer, none, {{"Leader/Trailer", "Sorry, no file chosen yet."}}},
        {cmd::kConvert, {true, false, false, false}, {}},
        {cmd::kSoundDevices, none, {{"Telvane", "Sorry, no sound device installed."}}},
        {cmd::kSoundDevices, {false, false, false, true}, {}},
        {cmd::kToolbar, none, {}},
        {12345, none, {}},
    };
    // An id that is not a command, such as 12345, has no preconditions and gives no refusals.
    for (const Row& r : rows) EXPECT_EQ(commandRefusals(r.id, r.facts), r.want) << r.id;
    // Commands without preconditions run whatever the state.
    for (int id : {cmd::kOpen,
                   cmd::kExit,
                   cmd::kDtmf,
                   cmd::kBatch,
                   cmd::kGroup,
                   cmd::kUngroup,
                   cmd::kExternalPrograms,
                   cmd::kInputFormat,
                   cmd::kOutputFormat,
                   cmd::kDirectories,
                   cmd::kBatchDefaults,
                   cmd::kPrompterDefaults,
                   cmd::kGroupDefaults,
                   cmd::kMiscellaneous,
                   cmd::kHelpContents,
                   cmd::kHelpSearch,
                   cmd::kAbout,
                   cmd::kAboutQuorvel,
                   cmd::kProgram1,
                   cmd::kCheckPrompts})
        EXPECT_TRUE(commandRefusals(id, none).empty()) << id;
    // With every fact true, no command in the table may be refused. A new command is covered here
    // as soon as it is in the table.
    for (const CommandInfo& c : commandTable()) EXPECT_TRUE(commandRefusals(c.id, all).empty());
}

TEST(Commands, TableHasEveryMenuCommandOnce) {
    // The ids are written as numbers and not through the cmd names, so a constant that changes its
    // value is noticed. They are all different, so equal counts and a hit for each id mean that
    // the table holds each once and nothing else.
    const int ids[] = {40005, 40002, 40014, 40010, 40011, 40025, 40028, 40029, 40030, 40031, 40012,
                       40016, 40004, 40006, 40021, 40038, 40023, 40024, 40032, 40026, 40020, 40017,
                       40034, 40039, 40040, 40027, 40013, 40033, 40035, 40003, 40037, 40101};
    EXPECT_EQ(commandTable().size(), std::size(ids));
    for (int id : ids) {
        const CommandInfo* c = findCommand(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->id, id);
    }
    // The dialogs after which the sound view is drawn again.
    for (int id : {40025, 40012, 40021, 40038, 40023, 40024}) EXPECT_TRUE(findCommand(id)->refresh);
    // A sample of commands that leave the view alone; the flag of the rest is not checked.
    for (int id : {40005, 40010, 40011, 40016, 40013}) EXPECT_FALSE(findCommand(id)->refresh);
    // The toolbar command has an id but no row in the table.
    EXPECT_EQ(findCommand(cmd::kToolbar), nullptr);
}

TEST(Commands, FactsFromSettings) {
    Settings s;
    CurrentSound sound;
    EXPECT_EQ(commandFacts(s, sound).anyWaveDevice, false);
    // A device count above zero is enough for anyWaveDevice. Whether playback is possible rests on
    // present, which is why the next check still gives false.
    s.playbackDevice.count = 1;
    EXPECT_EQ(commandFacts(s, sound).anyWaveDevice, true);
    EXPECT_EQ(commandFacts(s, sound).playbackDevice, false);
    s.playbackDevice.present = true;
    s.recordDevice.present = true;
    sound.loaded = true;
    const CommandFacts f = commandFacts(s, sound);
    EXPECT_TRUE(f.playbackDevice && f.recordDevice && f.soundLoaded);
}

TEST(Commands, ProgramSlotsAndCaption) {
    // Slots count from 0 and the menu from 1, so slot 3 shows "&4". A slot without a file name
    // shows "Program" and its number; the ampersand marks the key that picks the entry.
    ExternalProgram p;
    EXPECT_EQ(programMenuText(0, p), "Program &1");
    p.fileName = "/usr/bin/sndedit";
    p.name = "Sndedit";
    EXPECT_EQ(programMenuText(3, p), "&4: Sndedit");
    p.name = "[None]";
    EXPECT_EQ(programMenuText(1, p), "&2: [None]");

    CurrentSound sound;
    sound.path = "/sounds/hello world.wav";
    p.comLine = true;
    // The sound's path is passed on only if comLine is set and a sound is loaded. Each of the two
    // is tested missing while the other is there.
    EXPECT_TRUE(programStart(p, sound).arguments.empty());  // no sound loaded
    sound.loaded = true;
    const ProgramStart start = programStart(p, sound);
    EXPECT_EQ(start.program, "/usr/bin/sndedit");
    // One argument, blanks and all: no shell splits it.
    EXPECT_EQ(start.arguments, std::vector<std::string>{"/sounds/hello world.wav"});
    p.comLine = false;
    EXPECT_TRUE(programStart(p, sound).arguments.empty());

    CurrentSound none;
    // A sound that was never given a title shows as "[Untitled]". Otherwise the caption takes the
    // title and not the path.
    EXPECT_EQ(mainCaption(none), "Telvane : [Untitled]");
    sound.title = "hello world.wav";
    EXPECT_EQ(mainCaption(sound), "Telvane : hello world.wav");
}

}  // namespace
}  // namespace telvane
