// Undo and redo through the editing loop: every key that changes the picture is one step, Alt-Z
// walks back to the picture as opened and Alt-R forward again, with the cursor where it stood
// before (or after) each step and the view scrolled as the cursor keys would scroll it.
#include "commands/history.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "commands/cursor_movement.h"
#include "editor/edit_loop.h"
#include "editor/program_entry.h"
#include "platform/headless/headless.h"
#include "platform/host/picture_file.h"
#include "program/named_picture.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/processes.h"

namespace {

using Picture = std::array<std::array<Cell, kPictureRows>, kCanvasColumns>;

Picture PictureNow() {
  Picture picture;
  for (int c = 0; c < kCanvasColumns; ++c)
    std::memcpy(picture[c].data(), Canvas[c].data(), sizeof picture[c]);
  return picture;
}

bool SamePicture(const Picture& a, const Picture& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// The first cell where two pictures differ, or "" when they are the same.
std::string FirstDifference(const Picture& seen, const Picture& expected) {
  if (SamePicture(seen, expected)) return "";
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kPictureRows; ++r) {
      if (seen[c][r] != expected[c][r]) {
        return "column " + std::to_string(c) + " row " + std::to_string(r) + ": " +
               std::to_string(seen[c][r]) + " where " + std::to_string(expected[c][r]) +
               " was expected";
      }
    }
  }
  return "";
}

// The first view cell the screen shows other than the canvas holds, the cursor's cell aside (the
// loop has highlighted it), or "".
std::string ViewDifference() {
  for (int v = FirstViewRow; v <= LastViewRow; ++v) {
    for (int c = FirstColumn; c <= LastColumn; ++c) {
      if (c == CursorColumn && v == CursorRow) continue;
      if (TextScreen[v * kScreenColumns + c] != Canvas[c][ViewTop + v])
        return "screen column " + std::to_string(c) + ", view row " + std::to_string(v);
    }
  }
  return "";
}

// Random cells in the picture: every one of them, or one in one_in of them.
void FillPicture(std::mt19937& random, unsigned one_in = 1) {
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kPictureRows; ++r) {
      Canvas[c][r] = random() % one_in == 0 ? static_cast<Cell>(1 + random() % 0xFFFF) : 0;
    }
  }
}

struct Place {
  int column, canvas_row;
  bool operator==(const Place&) const = default;
};

Place PlaceNow() {
  return {CursorColumn, ViewTop + CursorRow};
}

// Where the cursor keys take the cursor and the view to reach a canvas row from here: Up or Down
// pressed until the cursor stands on it. The editor's state and the screen are left as they were.
struct Walked {
  int view_top, cursor_row;
};
Walked WalkTo(int canvas_row) {
  const std::uint16_t top = ViewTop;
  const std::uint8_t row = CursorRow;
  const auto screen = TextScreen;
  while (ViewTop + CursorRow > canvas_row) CursorUp();
  while (ViewTop + CursorRow < canvas_row) CursorDown();
  const Walked walked{ViewTop, CursorRow};
  ViewTop = top;
  CursorRow = row;
  TextScreen = screen;
  return walked;
}

struct Snapshot {
  Picture picture;
  Place place;
};

class HistoryTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    std::string ansi;
    for (int row = 0; row < 40; ++row) {
      ansi += "\x1b[" + std::to_string(30 + row % 8) + ";4" + std::to_string(row % 8) + "m";
      ansi += "row " + std::to_string(row) + " of the picture\r\n";
    }
    WriteFile("ART.ANS", ansi);
    std::string idf = IdfHeader(0, 0, 79, 21);
    for (int i = 0; i < 500; ++i) idf += Word(static_cast<std::uint16_t>(0x1E00 + 0x30 + i % 40));
    idf += Word(1) + Word(300) + Word(0x4FDB);
    WriteFile("BOX.IDF", idf);
    WriteFile("NARROW.IDF", IdfHeader(10, 3, 50, 15) + Word(0x2F41) + Word(0x2F42));
    InitCanvas();
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // Runs the editing loop; each time it waits with nothing left to read, next() pushes more
  // keys, or returns false to end the loop.
  void RunLoop(const std::function<bool()>& next) {
    std::function<void()> drive = [&] {
      if (HasFatalFailure() || !next()) {
        headless::PushKeyCode(kKeyAltX);
        return;
      }
      headless::PushCheck(drive);
    };
    headless::PushCheck(drive);
    EditLoop();
  }

  ScratchFolder folder_{"tesserae-history"};
  std::filesystem::path previous_;
};

// One command of a random session, with every key a dialog of it reads.
void PushRandomCommand(std::mt19937& random) {
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int pick = below(100);
  if (pick < 25) return headless::PushKeyCode(static_cast<KeyCode>(0x20 + below(0xE0)));
  if (pick < 35) return headless::PushKeyCode(static_cast<KeyCode>(kKeyF1 + below(10)));
  if (pick < 55) {
    static constexpr KeyCode moves[] = {kKeyUp,  kKeyDown, kKeyLeft, kKeyRight, kKeyHome,
                                        kKeyEnd, kKeyTab,  kKeyPgUp, kKeyPgDn,  kKeyPgDn};
    return headless::PushKeyCode(moves[below(10)]);
  }
  if (pick < 62) return headless::PushKeyCode(below(2) ? kKeyBackspace : kKeyDelete);
  if (pick < 66) return headless::PushKeyCode(kKeyInsert);
  if (pick < 72) return headless::PushKeyCode(below(2) ? kKeyAltI : kKeyAltY);
  if (pick < 75) return headless::PushKeyCode(kKeyAltU);
  if (pick < 77) return headless::PushKeyCode(static_cast<KeyCode>(kKeyAltF1 + below(10)));
  if (pick < 81) return headless::PushKeyCodes({kKeyAltC, below(2) ? KeyCode{'y'} : KeyCode{'n'}});
  if (pick < 85) {
    headless::PushKeyCode(kKeyAltL);
    return headless::PushText(below(2) ? "art.ans\r" : "box.idf\r");
  }
  if (pick < 88) {
    headless::PushKeyCode(kKeyAltA);
    return headless::PushText(std::to_string(below(16)) + "\r" + std::to_string(below(8)) + "\r");
  }
  if (pick < 91) return headless::PushKeyCodes({kKeyAltS, kKeyRight});  // the key after is done
  if (pick < 94) return headless::PushKeyCodes({kKeyAltH, kKeyEnter});  // the key after is dropped
  headless::PushKeyCodes({kKeyAltZ, kKeyAltR});  // back and forward: the step stays
}

TEST_F(HistoryTest, RandomSessionsUndoToThePictureAsOpenedAndRedoToItsEnd) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    headless::Reset();
    InitCanvas();
    FillPicture(random, 20);  // sparse: on a dense one a line command is a whole-canvas step
    const Picture opened = PictureNow();
    std::vector<Snapshot> befores, afters;  // of each step
    Snapshot last{opened, PlaceNow()};
    int commands = 0, undone = 0, redone = 0;
    int foreground = 0, background = 0, set = 0, insert = 0;
    Walked walked{};  // where the cursor keys would take the view for the next undo or redo
    // Walks through the session, then back and forward again.
    RunLoop([&] {
      const Snapshot now{PictureNow(), PlaceNow()};
      if (commands < 150) {
        if (commands > 0) {
          if (!SamePicture(now.picture, last.picture)) {
            befores.push_back(last);
            afters.push_back(now);
          }
          EXPECT_EQ(UndoableSteps(), static_cast<int>(befores.size()))
              << "a key makes a step exactly when it changes the picture";
          EXPECT_EQ(RedoableSteps(), 0);
        }
        last = now;
        ++commands;
        PushRandomCommand(random);
        return true;
      }
      if (commands == 150) {
        if (!SamePicture(now.picture, last.picture)) {
          befores.push_back(last);
          afters.push_back(now);
        }
        foreground = CurrentForeground, background = CurrentBackground;
        set = CharSetNumber, insert = InsertMode;
        ++commands;
      }
      const int steps = static_cast<int>(befores.size());
      if (undone > 0 && undone <= steps) {
        const Snapshot& expected = befores[static_cast<std::size_t>(steps - undone)];
        EXPECT_EQ(FirstDifference(now.picture, expected.picture), "") << "undo " << undone;
        EXPECT_EQ(now.place, expected.place) << "undo " << undone;
        EXPECT_EQ(ViewTop, walked.view_top) << "undo " << undone;
        EXPECT_EQ(CursorRow, walked.cursor_row) << "undo " << undone;
        EXPECT_EQ(ViewDifference(), "") << "undo " << undone;
      }
      if (undone <= steps) {
        ++undone;
        if (undone <= steps)
          walked = WalkTo(befores[static_cast<std::size_t>(steps - undone)].place.canvas_row);
        headless::PushKeyCode(kKeyAltZ);  // once more than there are steps: does nothing
        return true;
      }
      if (redone == 0) {
        EXPECT_EQ(FirstDifference(now.picture, opened), "") << "undo with nothing left";
        EXPECT_EQ(RedoableSteps(), steps);
      }
      if (redone > 0 && redone <= steps) {
        const Snapshot& expected = afters[static_cast<std::size_t>(redone - 1)];
        EXPECT_EQ(FirstDifference(now.picture, expected.picture), "") << "redo " << redone;
        EXPECT_EQ(now.place, expected.place) << "redo " << redone;
        EXPECT_EQ(ViewTop, walked.view_top) << "redo " << redone;
        EXPECT_EQ(CursorRow, walked.cursor_row) << "redo " << redone;
        EXPECT_EQ(ViewDifference(), "") << "redo " << redone;
      }
      if (redone <= steps) {
        ++redone;
        if (redone <= steps)
          walked = WalkTo(afters[static_cast<std::size_t>(redone - 1)].place.canvas_row);
        headless::PushKeyCode(kKeyAltR);
        return true;
      }
      EXPECT_EQ(FirstDifference(now.picture, afters.empty() ? opened : afters.back().picture), "")
          << "redo with nothing left";
      EXPECT_EQ(UndoableSteps(), steps);
      EXPECT_EQ(CurrentForeground, foreground) << "colours are no part of the picture";
      EXPECT_EQ(CurrentBackground, background);
      EXPECT_EQ(CharSetNumber, set);
      EXPECT_EQ(InsertMode, insert);
      return false;
    });
    EXPECT_GT(befores.size(), 40u) << "a session this long makes many steps";
  }
}

TEST_F(HistoryTest, KeysThatChangeNoCellMakeNoStep) {
  Canvas[2][2] = MakeScreenCell('q', 0x1E);
  RunLoop([&, round = 0]() mutable {
    switch (round++) {
      case 0:
        headless::PushKeyCodes({kKeyDown, kKeyPgDn, kKeyRight, kKeyPgUp, kKeyUp, kKeyLeft, kKeyTab,
                                kKeyHome, kKeyEnd, kKeyInsert, kKeyInsert, kKeyAltU,
                                static_cast<KeyCode>(kKeyAltF1 + 2)});
        headless::PushKeyCodes({kKeyAltS, kKeyHome, kKeyAltH, kKeyEnter, kKeyAltC, 'n', kKeyAltA});
        headless::PushText("3\r4\r");
        headless::PushKeyCodes({kKeyAltL, kKeyEnter});  // no name: nothing loaded
        headless::PushKeyCodes({kKeyAltZ, kKeyAltR, kKeyEnter, kKeyEsc, kKeyShiftF1});
        return true;
      case 1:
        EXPECT_EQ(UndoableSteps(), 0);
        EXPECT_EQ(CellCharacter(Canvas[2][2]), 'q');
        return false;
    }
    return false;
  });
}

TEST_F(HistoryTest, ANewChangeAfterUndoDropsTheRedoSide) {
  RunLoop([&, round = 0]() mutable {
    switch (round++) {
      case 0: headless::PushText("abc"); return true;
      case 1:
        headless::PushKeyCodes({kKeyAltZ, kKeyAltZ});  // 'c' and 'b' undone
        return true;
      case 2:
        EXPECT_EQ(RedoableSteps(), 2);
        EXPECT_EQ(CursorColumn, 3);
        headless::PushKeyCodes({kKeyRight, kKeyAltR});  // a move is no change: redo still works
        return true;
      case 3:
        EXPECT_EQ(CellCharacter(Canvas[3][2]), 'b');
        EXPECT_EQ(CursorColumn, 4);
        headless::PushKeyCodes({kKeyAltZ, 'x', kKeyAltR, kKeyAltR});
        return true;
      case 4:
        EXPECT_EQ(RedoableSteps(), 0);
        EXPECT_EQ(CellCharacter(Canvas[3][2]), 'x');
        EXPECT_EQ(Canvas[4][2], 0) << "the dropped 'c' does not come back";
        EXPECT_EQ(UndoableSteps(), 2);
        return false;
    }
    return false;
  });
}

// A load that narrows the view limits is undone with them: the picture file's limits are part of
// what the file keeps.
TEST_F(HistoryTest, UndoingALoadPutsBackTheViewLimitsAndTheWholeView) {
  std::mt19937 random(7);
  FillPicture(random);
  const Picture opened = PictureNow();
  RunLoop([&, round = 0]() mutable {
    switch (round++) {
      case 0:
        for (int i = 0; i < 60; ++i) headless::PushKeyCode(kKeyPgDn);  // to row 299
        headless::PushKeyCode(kKeyAltL);
        headless::PushText("narrow.idf\r");
        return true;
      case 1:
        EXPECT_EQ(FirstColumn, 10);
        EXPECT_EQ(LastViewRow, 15);
        // The narrow view scrolls further down than the whole one may.
        for (int i = 0; i < 60; ++i) headless::PushKeyCode(kKeyPgDn);
        headless::PushKeyCode(kKeyAltZ);
        return true;
      case 2:
        EXPECT_EQ(FirstDifference(PictureNow(), opened), "");
        EXPECT_EQ(PlaceNow(), (Place{2, 299}));
        EXPECT_LE(ViewTop, LastViewTop());
        EXPECT_EQ(FirstColumn, 0);
        EXPECT_EQ(LastColumn, 79);
        EXPECT_EQ(FirstViewRow, 0);
        EXPECT_EQ(LastViewRow, 21);
        EXPECT_EQ(ViewDifference(), "") << "the columns outside the narrow view are drawn again";
        headless::PushKeyCode(kKeyAltR);
        return true;
      case 3:
        EXPECT_EQ(CellCharacter(Canvas[1][0]), 'B');
        EXPECT_EQ(LastColumn, 50);
        EXPECT_EQ(TextScreen[0], 0) << "outside the limits the view shows nothing";
        EXPECT_EQ(ViewDifference(), "");
        return false;
    }
    return false;
  });
}

// 5,000 keys, nearly all of them steps, with a clear of the dense picture among them: the newest
// steps undo exactly, back across the clear, and the oldest are gone.
TEST_F(HistoryTest, TheHistoryHoldsTheLatestStepsOfALongSession) {
  std::mt19937 random(11);
  FillPicture(random);
  StartHistory();
  std::vector<std::pair<int, Picture>> checkpoints{{0, PictureNow()}};  // steps made, picture
  int steps = 0, clear_step = 0;
  for (int key = 0; key < 5000; ++key) {
    const Picture before = PictureNow();
    if (key == 2500) {
      headless::PushKeyCode('y');
      HandleKey(kKeyAltC);
    } else if (key % 7 == 3) {
      HandleKey(key % 2 ? kKeyDown : kKeyHome);
    } else {
      HandleKey(static_cast<KeyCode>('a' + key % 26));
    }
    if (!SamePicture(PictureNow(), before)) ++steps;
    if (key == 2500) clear_step = steps;
    if (key == 2499 || key == 2500 || (steps % 300 == 0 && checkpoints.back().first != steps))
      checkpoints.push_back({steps, PictureNow()});
  }
  const int held = UndoableSteps();
  EXPECT_GE(held, 1000);
  EXPECT_LT(held, steps) << "the oldest steps went";
  int checked = 0;
  for (int undone = 0; undone <= held; ++undone) {
    for (const auto& [at, picture] : checkpoints) {
      if (at != steps - undone) continue;
      ASSERT_EQ(FirstDifference(PictureNow(), picture), "") << "after step " << at;
      ++checked;
    }
    if (undone < held) HandleKey(kKeyAltZ);
  }
  EXPECT_GE(checked, 10);
  EXPECT_LT(steps - held, clear_step) << "the clear itself was undone";
  const Picture oldest = PictureNow();
  HandleKey(kKeyAltZ);
  EXPECT_EQ(FirstDifference(PictureNow(), oldest), "") << "nothing older is held";
}

// Alt-I at the top of a dense picture changes every cell: a few such steps fill the ring of cells,
// which wraps, dropping the oldest steps whole; what is held undoes exactly.
TEST_F(HistoryTest, WholeCanvasStepsWrapTheRingAndUndoWhole) {
  std::mt19937 random(5);
  FillPicture(random);
  CursorRow = 0;
  StartHistory();
  std::vector<Picture> pictures{PictureNow()};
  for (int i = 0; i < 12; ++i) {
    HandleKey(i % 3 == 2 ? kKeyAltY : kKeyAltI);
    pictures.push_back(PictureNow());
  }
  const int held = UndoableSteps();
  EXPECT_GE(held, 1);
  EXPECT_LT(held, 12);
  for (int undone = 1; undone <= held; ++undone) {
    HandleKey(kKeyAltZ);
    ASSERT_EQ(FirstDifference(PictureNow(), pictures[static_cast<std::size_t>(12 - undone)]), "")
        << "undo " << undone;
  }
  EXPECT_EQ(UndoableSteps(), 0);
  for (int redone = 1; redone <= held; ++redone) HandleKey(kKeyAltR);
  EXPECT_EQ(FirstDifference(PictureNow(), pictures.back()), "");
}

// Opening a picture by name is no step: Alt-Z right after it changes nothing. What undo leaves is
// what the keeping keeps.
TEST_F(HistoryTest, UndoStopsAtTheNamedPictureAndItsKeepingKeepsWhatUndoLeaves) {
  WriteFile("named.ans", "abc");
  std::string error;
  ASSERT_TRUE(PrepareNamedPicture("tesserae", "named.ans", false, error)) << error;
  headless::Reset();
  ResetEditorState();
  headless::PushKeyCodes({kKeyEsc, kKeyAltZ});  // the title's key, then undo with no step
  headless::PushCheck([] {
    EXPECT_EQ(CellCharacter(Canvas[0][0]), 'a');
    EXPECT_EQ(UndoableSteps(), 0);
  });
  headless::PushKeyCodes({'x', 'y', kKeyAltZ, kKeyAltX});
  headless::RunToEnd([] { RunProgramOn(OpenNamedPicture, KeepNamedPicture); });
  ClosePictureFile();
  // The file as kept, read back the same way.
  ASSERT_TRUE(PrepareNamedPicture("tesserae", "named.ans", true, error)) << error;
  headless::RunToEnd([] {
    ResetEditorState();
    InitCanvas();
    OpenNamedPicture();
  });
  ClosePictureFile();
  EXPECT_EQ(CellCharacter(Canvas[0][0]), 'a');
  EXPECT_EQ(CellCharacter(Canvas[2][2]), 'x');
  EXPECT_EQ(Canvas[3][2], 0) << "the undone key is not kept";
}

}  // namespace
