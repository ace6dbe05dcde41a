/*
 * Checks the frame's geometry and behaviour with table-driven cases on a 500 x 400 form with
 * borders 2, 30, 3, 3 and 20 x 18 buttons: hit codes, size limits, the maximized rectangle, button
 * layout and the tracker's press sequences. Piece placement and strip rectangles are checked with
 * traced numbers. TFrameBuilder is run on a solid in-memory skin and on a skin file from the test
 * data.
 */
#include "skin/form_frame.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "skin/skin_data.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

using H = THitCode;

// Borders are left, top, right, bottom; the caption ends at x 420, so (450, 15) matches no table
// entry and stays Object, while (1, 15) lies in the left side, which starts at y 8 and is tried
// before the caption.
TEST(FrameHitTest, GridOfA500By400Form) {
  struct Case {
    QPoint p;
    H expected;
    bool maximized = false;
    bool minimized = false;
    bool hot = false;
    // Trailing positional fields run maximized, minimized, hot, adjust; adjust defaults on, so
    // border codes are not turned Transparent.
    bool adjust = true;
  };
  // Borders 2, 30, 3, 3; corners 8 x 8; the caption ends at 420.
  const Case cases[] = {
      {{0, 0}, H::TopLeft},        {{7, 7}, H::TopLeft},        {{8, 0}, H::Top},
      {{250, 1}, H::Top},          {{250, 2}, H::Caption},      {{499, 0}, H::TopRight},
      {{492, 7}, H::TopRight},     {{0, 399}, H::BottomLeft},   {{499, 399}, H::BottomRight},
      {{492, 392}, H::BottomRight}, {{0, 200}, H::Left},        {{1, 200}, H::Left},
      {{2, 200}, H::Client},       {{497, 200}, H::Right},      {{496, 200}, H::Client},
      {{250, 397}, H::Bottom},     {{250, 396}, H::Client},     {{250, 15}, H::Caption},
      {{1, 15}, H::Left},          {{450, 15}, H::Object},      {{250, 30}, H::Client},
      // A hot system button takes the caption's clicks.
      {{250, 15}, H::Object, false, false, true},
      {{0, 0}, H::Caption, true},  {{250, 15}, H::Caption, true}, {{250, 200}, H::Client, true},
      {{0, 200}, H::Object, true}, {{499, 399}, H::Object, true},
      {{10, 10}, H::Caption, false, true}, {{250, 200}, H::Object, false, true},
      {{0, 0}, H::Transparent, false, false, false, false},
      {{497, 200}, H::Transparent, false, false, false, false},
      {{250, 15}, H::Caption, false, false, false, false},
  };
  // Every case shares one form; only the point and the four flags vary.
  for (const Case& c : cases) {
    THitTestInput input;
    input.Point = c.p;
    input.Window = {500, 400};
    input.Borders = {2, 30, 3, 3};
    input.HitWidth = 8;
    input.HitHeight = 8;
    input.Caption = {0, 0, 420, 30};
    input.Maximized = c.maximized;
    input.Minimized = c.minimized;
    input.ButtonHot = c.hot;
    input.AdjustFormSize = c.adjust;
    EXPECT_EQ(FrameHitTest(input), c.expected)
        << c.p.x() << "," << c.p.y() << " max " << c.maximized << " min " << c.minimized << " hot " << c.hot;
  }
  // A corner maps to two edges and a non-border code to none.
  EXPECT_EQ(HitEdges(H::TopLeft), Qt::TopEdge | Qt::LeftEdge);
  EXPECT_EQ(HitEdges(H::Right), Qt::RightEdge);
  EXPECT_EQ(HitEdges(H::Caption), Qt::Edges());
}

// Borders here are left, top, right, bottom, so the height floor is top + bottom + 15, which is 44
// for the wizard borders.
TEST(ApplyConstraints, SkinNameDecidesAndTheMinimumHeightHoldsTheFrame) {
  // All-zero limits leave only the height floor to apply.
  TDataFormSkinObject small("NormalWindow");
  small.MinWidth = small.MinHeight = small.MaxWidth = small.MaxHeight = 0;
  TDataFormSkinObject big("NormalWindow");
  big.MinWidth = 450;
  big.MinHeight = 400;
  big.MaxWidth = 800;
  big.MaxHeight = 600;
  const TFormBorderSizes wizard{2, 26, 3, 3};
  struct Case {
    const char* name;
    std::string id;
    TFormConstraints given;  // max h, max w, min h, min w
    const TDataFormSkinObject* skin;
    TFormBorderSizes borders;
    TFormConstraints expected;
  };
  // "keeps its own" shows NormalWindow leaving set limits alone; "other window raises minima"
  // lifts min height 100 to 400, keeps min width 500 above 450 and fills the zero maxima with 600
  // and 800.
  const Case cases[] = {
      {"wizard", "NormalWindow", {}, &small, wizard, {0, 0, 44, 0}},
      // The caption and the bottom border count, not the right border.
      {"wide right border", "NormalWindow", {}, &small, {2, 26, 30, 3}, {0, 0, 44, 0}},
      {"tall bottom border", "NormalWindow", {}, &small, {2, 26, 3, 20}, {0, 0, 61, 0}},
      {"takes the skin's four", "NormalWindow", {}, &big, wizard, {600, 800, 400, 450}},
      {"keeps its own", "NormalWindow", {0, 0, 100, 200}, &big, wizard, {0, 0, 100, 200}},
      {"name ignores case and spaces", " normalwindow ", {}, &big, wizard, {600, 800, 400, 450}},
      {"blank name", "", {0, 0, 100, 200}, &big, wizard, {0, 0, 100, 200}},
      {"other window raises minima", "OtherWindow", {0, 0, 100, 500}, &big, wizard, {600, 800, 400, 500}},
      {"other window keeps set maxima", "OtherWindow", {700, 900, 0, 0}, &big, wizard, {700, 900, 400, 450}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyConstraints(c.id, c.given, *c.skin, c.borders), c.expected) << c.name;
  }
}

// Serves a fixed monitor list; each TMonitor is the full rectangle, then the work area.
class FakeScreens : public TScreenList {
 public:
  explicit FakeScreens(std::vector<TMonitor> monitors) : monitors_(std::move(monitors)) {}
  std::vector<TMonitor> Monitors() const override { return monitors_; }

 private:
  std::vector<TMonitor> monitors_;
};

TEST(MaximizeRect, WorkAreaOfTheNearestMonitor) {
  struct Case {
    const char* name;
    std::vector<TMonitor> monitors;
    TRect form;
    bool full;
    TRect expected;
  };
  // whole's work area is the full monitor, so it shrinks by a pixel; panel's is shorter and is
  // returned unchanged.
  const TMonitor whole{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  const TMonitor panel{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  // second is whole but not at the origin, so it is never shrunk.
  const TMonitor second{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}};
  // The form 1700..2000 overlaps the first monitor by 220 and the second by 80, and 1800..2400
  // overlaps them by 120 and 480; each takes the monitor with the larger share.
  const Case cases[] = {
      {"work area is the screen", {whole}, {100, 100, 600, 500}, false, {1, 1, 1919, 1079}},
      {"full screen asked", {whole}, {100, 100, 600, 500}, true, {0, 0, 1920, 1080}},
      {"with a panel", {panel}, {100, 100, 600, 500}, false, {0, 0, 1920, 1040}},
      {"second monitor is not the screen", {panel, second}, {2000, 100, 2500, 500}, false, {1920, 0, 3200, 1024}},
      {"most of it on the first", {whole, second}, {1700, 100, 2000, 500}, false, {1, 1, 1919, 1079}},
      {"most of it on the second", {whole, second}, {1800, 100, 2400, 500}, false, {1920, 0, 3200, 1024}},
  };
  for (const Case& c : cases) {
    TScopedScreenList screens(std::make_shared<FakeScreens>(c.monitors));
    EXPECT_EQ(MaximizeRect(c.form, c.full), c.expected) << c.name;
  }
}

// Every button, Restore included, gets 20 x 18, the sizes the expectations assume.
void SetButtons(TDataFormSkinObject& skin) {
  for (TDataButtonSkinObject* b : {&skin.CloseButton, &skin.MaxButton, &skin.RestoreButton, &skin.MinButton,
                                   &skin.CustomButton}) {
    b->Width = 20;
    b->Height = 18;
  }
}

TEST(LayoutSystemButtons, RightToLeftForEachSetOfIcons) {
  TDataFormSkinObject skin("NormalWindow");
  SetButtons(skin);
  const TFormBorderSizes borders{2, 30, 3, 3};
  struct Case {
    const char* name;
    int icons;
    int top;
    int right;
    TRect close, max, custom, min;
    // With margins 4 and 6 the close button ends at 495 - 6 = 489 and spans rows 4..22; minimize
    // alone takes close's place at 475..495.
    int caption_right;
  };
  // The buttons end at the inner width, 500 - 3 - 2.
  const Case cases[] = {
      {"default", kDefaultBorderIcons, 0, 0, {475, 0, 495, 18}, {455, 0, 475, 18}, {}, {435, 0, 455, 18}, 435},
      {"close only", diclose, 0, 0, {475, 0, 495, 18}, {}, {}, {}, 475},
      {"all four", kDefaultBorderIcons | diCustom, 0, 0, {475, 0, 495, 18}, {455, 0, 475, 18}, {435, 0, 455, 18},
       {415, 0, 435, 18}, 415},
      {"minimize without close", diMinimize, 0, 0, {}, {}, {}, {475, 0, 495, 18}, 475},
      {"none", diSystemMenu | diHelp, 0, 0, {}, {}, {}, {}, 495},
      {"margins", diclose, 4, 6, {469, 4, 489, 22}, {}, {}, {}, 469},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSysButtonRects r = LayoutSystemButtons({500, 400}, borders, c.icons, skin, c.top, c.right);
    EXPECT_EQ(r.Close, c.close);
    EXPECT_EQ(r.Max, c.max);
    EXPECT_EQ(r.Custom, c.custom);
    EXPECT_EQ(r.Min, c.min);
    EXPECT_EQ(r.CaptionRight, c.caption_right);
  }
  // A skin-hidden Max takes no room, so Min moves right into 455..475.
  skin.MaxButton.Visible = false;
  const TSysButtonRects hidden = LayoutSystemButtons({500, 400}, borders, kDefaultBorderIcons, skin, 0, 0);
  EXPECT_TRUE(RectIsEmpty(hidden.Max));
  EXPECT_EQ(hidden.Min, (TRect{455, 0, 475, 18}));
}

TEST(TSysButtonTracker, ActsOnlyWhenReleasedOverThePressedButton) {
  TDataFormSkinObject skin("NormalWindow");
  SetButtons(skin);
  TSysButtonTracker tracker;
  // Default icons lay out Close 475..495, Max 455..475 and Min 435..455, all on rows 0..18.
  tracker.SetRects(LayoutSystemButtons({500, 400}, {2, 30, 3, 3}, kDefaultBorderIcons, skin, 0, 0));
  const QPoint close(485, 9);
  const QPoint max(465, 9);
  // A caption point left of every button.
  const QPoint caption(100, 15);

  // Hover, without a press.
  EXPECT_TRUE(tracker.UpdateHot(close, false, false));
  EXPECT_EQ(tracker.Hot(), TSysButton::Close);
  // The same hover again changes nothing, so there is no repaint unless forced.
  EXPECT_FALSE(tracker.UpdateHot(close, false, false));
  EXPECT_TRUE(tracker.UpdateHot(close, true, false)) << "forced";
  // A held button passing over is no hover.
  tracker.UpdateHot(max, false, true);
  // Passing over Max with the left button held lights nothing.
  EXPECT_EQ(tracker.Hot(), TSysButton::None);
  EXPECT_EQ(tracker.ButtonAt({485, 0}), TSysButton::None) << "the first row is above the buttons";

  // Press holds the left button, Move keeps it held, and both releases let it go.
  struct Step {
    enum { Press, Move, Release, RightRelease } kind;
    QPoint p;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    TSysButton acts;
  };
  const Case cases[] = {
      {"click", {{Step::Press, close}, {Step::Release, close}}, TSysButton::Close},
      {"move off and release", {{Step::Press, close}, {Step::Move, caption}, {Step::Release, caption}},
       TSysButton::None},
      {"move back before release",
       {{Step::Press, close}, {Step::Move, caption}, {Step::Move, close}, {Step::Release, close}},
       TSysButton::Close},
      {"release over another button", {{Step::Press, max}, {Step::Move, close}, {Step::Release, close}},
       TSysButton::None},
      {"right button", {{Step::Press, max}, {Step::RightRelease, max}}, TSysButton::None},
      {"press beside the buttons", {{Step::Press, caption}, {Step::Move, close}, {Step::Release, close}},
       TSysButton::None},
  };
  // Each case starts cleared. In "move back before release" the press survives the move off
  // because the left button is held, so returning lights Close again and the release acts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracker.Clear();
    TSysButton acts = TSysButton::None;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Press: tracker.Press(step.p, false, true); break;
        case Step::Move: tracker.Track(step.p, true); break;
        case Step::Release: acts = tracker.Release(step.p, true, false); break;
        case Step::RightRelease: acts = tracker.Release(step.p, false, false); break;
      }
    }
    // Over Close while Max is pressed, hot stays None, so that release acts on nothing; a right
    // release never acts.
    EXPECT_EQ(acts, c.acts);
    // Every release ends the press, acting or not.
    EXPECT_FALSE(tracker.Pressed());
  }

  tracker.Clear();
  EXPECT_FALSE(tracker.Press(close, true, true)) << "ignored on a resizing edge";
  EXPECT_FALSE(tracker.Pressed());
  // A press whose button went up elsewhere ends when the pointer crosses the frame.
  tracker.Press(close, false, true);
  // Track with the left button up, over no button, drops the press, so the later release finds
  // nothing to act on.
  tracker.Track(caption, false);
  EXPECT_FALSE(tracker.Pressed());
  EXPECT_EQ(tracker.Release(close, true, false), TSysButton::None);
}

// dw and dh are the design size the piece was written for; the window size measured against it
// drives each change.
TEST(PlacePiece, AnchorsOnTheDesignSize) {
  struct Case {
    const char* name;
    int left, top, width, height, anchors;
    QSize window;
    int dw, dh;
    TRect expected;
  };
  // "right only moves" adds 500 - 450 to left 400; "bottom only moves" adds 450 - 400 to top 370;
  // "left and top as written" ignores even a 900 x 900 window; "no design size" keeps everything
  // because dw is 0.
  const Case cases[] = {
      {"left and right widen", 100, 0, 100, 30, akLeft | akRight | akTop, {500, 400}, 450, 400, {100, 0, 250, 30}},
      {"right only moves", 400, 0, 40, 30, akRight | akTop, {500, 400}, 450, 400, {450, 0, 490, 30}},
      {"neither keeps its centre", 175, 0, 100, 30, akTop, {500, 400}, 450, 400, {200, 0, 300, 30}},
      {"left only stays", 175, 0, 100, 30, akLeft, {500, 400}, 450, 400, {175, 0, 275, 30}},
      {"bottom only moves", 0, 370, 50, 30, akLeft | akBottom, {500, 450}, 450, 400, {0, 420, 50, 450}},
      {"top and bottom grow", 0, 30, 50, 340, akLeft | akTop | akBottom, {500, 450}, 450, 400, {0, 30, 50, 420}},
      {"vertical centre", 0, 185, 50, 30, akLeft, {500, 500}, 450, 400, {0, 235, 50, 265}},
      {"left and top as written", 175, 10, 100, 30, akLeft | akTop, {900, 900}, 450, 400, {175, 10, 275, 40}},
      {"no design size", 400, 0, 40, 30, akRight, {500, 400}, 0, 400, {400, 0, 440, 30}},
  };
  for (const Case& c : cases) {
    TDataPictureSkinObject piece("p");
    piece.Left = c.left;
    piece.Top = c.top;
    piece.Width = c.width;
    piece.Height = c.height;
    piece.Anchors = c.anchors;
    EXPECT_EQ(PlacePiece(piece, c.window, c.dw, c.dh), c.expected) << c.name;
  }
}

// In a 500 x 400 window with skin sizes 4, 30, 5, 6, the right strip starts 5 + 1 in from the
// edge, at 494, and the bottom strip at 400 - 6 - 1 = 393; both end at 499.
TEST(ComputeFrameRects, StripsStopOnePixelShort) {
  TDataFormSkinObject skin("NormalWindow");
  skin.LeftWidth = 4;
  skin.TopHeight = 30;
  skin.RightWidth = 5;
  skin.BottomHeight = 6;
  const TFrameRects r = ComputeFrameRects({500, 400}, {2, 30, 3, 3}, skin);
  // Inner and Caption come from the form borders, not the skin.
  EXPECT_EQ(r.Inner, (TRect{2, 30, 497, 397}));
  EXPECT_EQ(r.Caption, (TRect{0, 0, 500, 30}));
  EXPECT_EQ(r.TopStrip, (TRect{0, 0, 499, 30}));
  EXPECT_EQ(r.LeftStrip, (TRect{0, 30, 4, 393}));
  EXPECT_EQ(r.RightStrip, (TRect{494, 30, 499, 393}));
  EXPECT_EQ(r.BottomStrip, (TRect{0, 393, 499, 399}));
  EXPECT_EQ(r.Centre, (TRect{4, 30, 494, 393}));
}

// A window skin of solid pieces: a red caption band with magenta corners
// and a blue body, made in memory.
struct SolidSkin {
  TDataFormSkinObject skin{"NormalWindow"};
  // The design size is 200 x 100; the body piece, anchored on all sides, grows with the window,
  // and the caption, anchored left, top and right, only widens.
  explicit SolidSkin(int left_width) {
    skin.MinWidth = 200;
    skin.MinHeight = 100;
    skin.LeftWidth = left_width;
    skin.RightWidth = 4;
    skin.TopHeight = 20;
    skin.BottomHeight = 4;
    QImage body(200, 100, QImage::Format_RGB32);
    body.fill(Qt::blue);
    QImage caption(200, 20, QImage::Format_RGB32);
    caption.fill(Qt::red);
    // Five key-colour pixels at the caption's top-left corner.
    for (int i = 0; i < 5; ++i) caption.setPixelColor(i, 0, QColor(255, 0, 255));
    auto add = [&](const QImage& image, int height, int anchors) {
      auto piece = std::make_unique<TDataPictureSkinObject>("piece");
      piece->Picture.Assign(image);
      piece->Width = 200;
      piece->Height = height;
      piece->Stretch = true;
      piece->Anchors = anchors;
      skin.Backgrounds.push_back(std::move(piece));
    };
    // The body goes first, so the caption paints over it.
    add(body, 100, akLeft | akTop | akRight | akBottom);
    add(caption, 20, akLeft | akTop | akRight);
  }
};

// At 300 x 150 the strips are top 0..299 by 0..20, left 0..4, right 295..299 and bottom rows
// 145..149, with the centre 4, 20, 295, 145 between them.
TEST(TFrameBuilder, ComposesOnceASizeAndOutlinesTheStrips) {
  SolidSkin solid(4);
  TFrameBuilder builder;
  const TFormBorderSizes borders{2, 20, 3, 3};
  const std::optional<QRegion> region = builder.Rebuild({300, 150}, borders, solid.skin, true);
  ASSERT_TRUE(region);
  const QImage& frame = builder.Frame();
  ASSERT_EQ(frame.size(), QSize(300, 150));
  EXPECT_EQ(frame.pixelColor(0, 0), QColor(255, 0, 255)) << "the caption's magenta corner";
  EXPECT_EQ(frame.pixelColor(150, 10), QColor(Qt::red)) << "the caption widened to the window";
  EXPECT_EQ(frame.pixelColor(150, 100), QColor(Qt::blue));
  // The caption stretches by 1.5, so its magenta corner still covers x 4 but ends before x 10.
  EXPECT_FALSE(region->contains(QPoint(0, 0)));
  EXPECT_FALSE(region->contains(QPoint(4, 0)));
  EXPECT_TRUE(region->contains(QPoint(10, 0)));
  EXPECT_TRUE(region->contains(QPoint(0, 75))) << "the left strip";
  EXPECT_TRUE(region->contains(QPoint(150, 75)));
  // Column 299 and row 149 lie past every strip, so the region leaves them out.
  EXPECT_FALSE(region->contains(QPoint(299, 75))) << "the strips end a pixel short";
  EXPECT_FALSE(region->contains(QPoint(150, 149)));
  // Keyed clears the key-colour corner and keeps the other pixels.
  EXPECT_EQ(builder.Keyed().pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(builder.Keyed().pixelColor(150, 10), QColor(Qt::red));

  // The same size again composes nothing.
  const qint64 key = builder.Frame().cacheKey();
  // Compose at the same size returns false, and Rebuild with new_bitmap keeps the same image, as
  // the unchanged cache key shows.
  EXPECT_FALSE(builder.Compose({300, 150}, solid.skin));
  ASSERT_TRUE(builder.Rebuild({300, 150}, borders, solid.skin, true));
  EXPECT_EQ(builder.Frame().cacheKey(), key);
  // One pixel wider composes anew.
  EXPECT_TRUE(builder.Compose({301, 150}, solid.skin));
}

TEST(TFrameBuilder, AnEmptyLeftStripAddsNothing) {
  // A left width of 0 makes the left strip empty, so CutStrips leaves it null.
  SolidSkin solid(0);
  TFrameBuilder builder;
  const std::optional<QRegion> region = builder.Rebuild({300, 150}, {2, 20, 3, 3}, solid.skin, true);
  ASSERT_TRUE(region);
  EXPECT_TRUE(builder.Strip(TFrameBuilder::kLeft).isNull());
  EXPECT_FALSE(builder.Strip(TFrameBuilder::kTop).isNull());
  // The centre starts at x 0 then; nothing of a left strip is added beside it.
  EXPECT_EQ(builder.Rects().Centre.Left, 0);
  // The region's left edge at 0 comes from the centre alone.
  EXPECT_EQ(region->boundingRect().left(), 0);
  EXPECT_FALSE(region->contains(QPoint(0, 0)));
}

TEST(TFrameBuilder, ARebuildWithoutAPictureChangesNothingAndDoesNotBlock) {
  SolidSkin solid(4);
  TFrameBuilder builder;
  // An empty size clears the builder and yields no region; the last call succeeding shows that
  // these early returns released the guard.
  EXPECT_FALSE(builder.Rebuild({0, 0}, {}, solid.skin, true));
  EXPECT_FALSE(builder.Rebuild({300, 150}, {}, solid.skin, false)) << "no picture composed yet";
  EXPECT_TRUE(builder.Rebuild({300, 150}, {}, solid.skin, true));
}

TEST(TFrameBuilder, TheTestSkinsCaptionRoundsTheTopCorners) {
  TKZSkinData data;
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/skin.xml")));
  TFrameBuilder builder;
  const std::optional<QRegion> region =
      builder.Rebuild({500, 400}, {4, 30, 4, 4}, *data.FindFormSkin("NormalWindow"), true);
  ASSERT_TRUE(region);
  EXPECT_FALSE(region->contains(QPoint(0, 0)));
  EXPECT_FALSE(region->contains(QPoint(498, 0)));
  EXPECT_TRUE(region->contains(QPoint(250, 0)));
  EXPECT_TRUE(region->contains(QPoint(250, 200)));
}

TEST(SkinControls, ElementKindsAndGroupTexts) {
  struct KindCase {
    std::string_view kind;
    TSkinControlKind expected;
  };
  // Each kind string is the type's own name; other element kinds give None.
  for (const KindCase& c : std::vector<KindCase>{
           {"TDataButtonSkinObject", TSkinControlKind::Button},
           {"TDataSkinPageControl", TSkinControlKind::PageControl},
           {"TDataWinButtonSkinObject", TSkinControlKind::WinButton},
           {"TDataSkinPanel", TSkinControlKind::Panel},
           {"TDataSkinButtonGroup", TSkinControlKind::ButtonGroup},
           {"TDataPictureSkinObject", TSkinControlKind::Image},
           {"TDataSkinCheckBox", TSkinControlKind::None},
           {"TDataSkinListBox", TSkinControlKind::None},
       }) {
    EXPECT_EQ(SkinControlKind(c.kind), c.expected) << c.kind;
  }
  EXPECT_EQ(SkinGroupKind("Vertical"), TSkinGroupKind::Vertical);
  EXPECT_EQ(SkinGroupKind("VERTICAL"), TSkinGroupKind::Vertical);
  EXPECT_EQ(SkinGroupKind("Horizontal"), TSkinGroupKind::Horizontal);
  // Any text but Vertical, in any case, is horizontal.
  EXPECT_EQ(SkinGroupKind("upright"), TSkinGroupKind::Horizontal);
  struct AlignCase {
    std::string_view text;
    TSkinGroupAlign expected;
  };
  // Empty and unknown texts centre.
  for (const AlignCase& c : std::vector<AlignCase>{{"left", TSkinGroupAlign::Left},
                                                   {"Right", TSkinGroupAlign::Right},
                                                   {"TOP", TSkinGroupAlign::Top},
                                                   {"bottom", TSkinGroupAlign::Bottom},
                                                   {"middle", TSkinGroupAlign::Center},
                                                   {"", TSkinGroupAlign::Center}}) {
    EXPECT_EQ(SkinGroupAlign(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quillon::skin
