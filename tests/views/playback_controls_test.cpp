/*
 * Checks how the playback window's icon button, text label and position slider paint themselves
 * over a parent's background. The expected pictures come from real windows: StripedParent is
 * shown, a control is placed on it, and onScreen grabs what the control's area displays after
 * pending repaints have run. The stripes matter because a control that filled its area with one
 * colour would fail on the edge pixels. DarkerIcon is tested first on bare pixels, since the
 * button test uses it to work out the expected dark colour.
 */
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "recorder/views/PlaybackArt.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(DarkerIcon, EveryNonBlackChannelLosesAQuarterTruncated)
{
    struct Case {
        QRgb in;
        QRgb out;
    };
    // Each channel becomes three quarters of itself with the fraction cut off: 255 gives 191.25
    // and so 191, 3 gives 2.25 and so 2. Alpha is passed through unchanged.
    const Case cases[] = {
        { qRgba(255, 255, 255, 255), qRgba(191, 191, 191, 255) },
        { qRgba(100, 4, 3, 255), qRgba(75, 3, 2, 255) },
        { qRgba(1, 0, 0, 255), qRgba(0, 0, 0, 255) }, // 0.75 truncates to 0
        { qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 255) }, // black stays black
        { qRgba(200, 120, 40, 128), qRgba(150, 90, 30, 128) }, // the mask is kept
        { qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0) },
        { qRgba(80, 80, 80, 0), qRgba(60, 60, 60, 0) },
    };
    // One pixel per case. The format is not premultiplied, so the fully transparent pixel keeps
    // its 80, 80, 80 and its darkening can be checked.
    QImage in(std::size(cases), 1, QImage::Format_ARGB32);
    for (int x = 0; x < in.width(); ++x)
        in.setPixel(x, 0, cases[x].in);
    const QImage out = CButtonST::DarkerIcon(in);
    ASSERT_EQ(out.size(), in.size());
    for (int x = 0; x < in.width(); ++x) {
        SCOPED_TRACE(x);
        const QRgb got = out.pixel(x, 0);
        EXPECT_EQ(qRed(got), qRed(cases[x].out));
        EXPECT_EQ(qGreen(got), qGreen(cases[x].out));
        EXPECT_EQ(qBlue(got), qBlue(cases[x].out));
        EXPECT_EQ(qAlpha(got), qAlpha(cases[x].out));
    }
    // A null image has no pixels to darken and must come back null.
    EXPECT_TRUE(CButtonST::DarkerIcon(QImage()).isNull());
}

// A parent with a striped background, so a control's copy of it can be told from a fill.
class StripedParent : public QWidget {
public:
    StripedParent()
    {
        QPixmap tile(8, 8);
        tile.fill(QColor(20, 40, 90));
        // The temporary painter ends with this statement, so the tile is finished before the brush
        // takes it. Columns 0 to 3 of each 8 get this colour, columns 4 to 7 keep the fill.
        QPainter(&tile).fillRect(0, 0, 4, 8, QColor(90, 20, 40));
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, QBrush(tile));
        setPalette(pal);
        setAutoFillBackground(true);
        resize(240, 60);
    }

    // What the screen shows under a child, from the window's backing store.
    QImage onScreen(const QWidget& child)
    {
        // Runs the waiting repaints first; a grab without this could still show the state before
        // the last change.
        QCoreApplication::processEvents();
        // The geometry is in the parent's coordinates, so the child must sit directly in this
        // window. One common format lets two grabs be compared as whole images.
        return screen()->grabWindow(winId()).toImage().copy(child.geometry()).convertToFormat(QImage::Format_RGB32);
    }
};

QColor iconColour(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(IconButton, DarkerUntilThePointerComesOver)
{
    StripedParent parent;
    auto* button = new CButtonST(&parent);
    button->setGeometry(10, 10, 30, 30);
    const QImage icon = views::playbackIcon(views::PlaybackIcon::Stop);
    button->SetIcons(icon, CButtonST::OutIcon::Darker);
    button->SetDrawBorder(false);
    button->SetTransparentBackground();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    // The stripes the button's left and right edges stand on.
    const QColor left(90, 20, 40);
    // The button covers window columns 10 to 39. Column 10 is 2 into its 8-pixel tile, so the left
    // edge has the first colour; column 39 is 7 into its tile, so the right edge has the second.
    const QColor right(20, 40, 90);
    const QColor bright = iconColour(icon);
    const QColor dark = iconColour(CButtonST::DarkerIcon(icon));
    // An icon with a black centre would look the same darkened, and the colour checks below would
    // prove nothing.
    ASSERT_NE(bright, dark);
    EXPECT_EQ(iconColour(parent.onScreen(*button)), dark);

    // The event goes straight to the button, so the hover state is set without moving a real
    // pointer.
    QEnterEvent enter(QPointF(15, 15), QPointF(15, 15), QPointF(25, 25));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(iconColour(parent.onScreen(*button)), bright);

    // Borderless: hovering and pressing draw no edge, pressing only shifts the icon.
    const QImage hovered = parent.onScreen(*button);
    button->setDown(true);
    const QImage pressed = parent.onScreen(*button);
    button->setDown(false);
    for (const QImage& shown : { hovered, pressed }) {
        EXPECT_EQ(shown.pixelColor(0, 0), left);
        EXPECT_EQ(shown.pixelColor(29, 0), right);
        EXPECT_EQ(shown.pixelColor(0, 29), left);
        EXPECT_EQ(shown.pixelColor(29, 29), right);
    }
    // The pressed face is the hovered one moved one pixel right and down.
    EXPECT_EQ(pressed.copy(11, 11, 8, 8), hovered.copy(10, 10, 8, 8)); // the opaque middle of the face
    // A patch of one flat colour would match above even without a shift, so the whole pictures
    // must differ too.
    EXPECT_NE(pressed, hovered);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(iconColour(parent.onScreen(*button)), dark);

    const QImage away = parent.onScreen(*button);
    EXPECT_EQ(away.pixelColor(0, 0), left);
    EXPECT_EQ(away.pixelColor(29, 29), right);

    // Without an out icon the in icon shows in every state.
    button->SetIcons(icon, CButtonST::OutIcon::None);
    // The pointer is away at this point, where the darker setting gave the dark colour.
    EXPECT_EQ(iconColour(parent.onScreen(*button)), bright);
}

TEST(IconButton, CheckBoxShowsItsStateNotTheHover)
{
    StripedParent parent;
    auto* mark = new CButtonST(&parent);
    mark->setGeometry(10, 10, 80, 24);
    mark->SetCheckBox(true);
    const QImage marked = views::playbackIcon(views::PlaybackIcon::Marked);
    const QImage unmarked = views::playbackIcon(views::PlaybackIcon::Unmarked);
    // For a check box the first image stands for checked and the second for unchecked.
    mark->SetIcons(marked, unmarked);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
    QCoreApplication::sendEvent(mark, &enter);
    // Hovered but unchecked: a plain button would show its first icon here.
    EXPECT_EQ(mark->currentIcon(), unmarked);
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_TRUE(mark->isChecked());
    EXPECT_EQ(mark->currentIcon(), marked);
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_FALSE(mark->isChecked());
    EXPECT_EQ(mark->currentIcon(), unmarked);
}

TEST(TransparentLabel, NewTextLeavesNoTraceOfTheOld)
{
    auto makeLabel = [](QWidget& parent) {
        auto* label = new CTransparentStatic2(&parent);
        label->setGeometry(10, 10, 200, 30);
        label->SetTextColor(Qt::white);
        return label;
    };
    StripedParent changed;
    CTransparentStatic2* label = makeLabel(changed);
    label->setText(QStringLiteral("88:88:88 WWWWWWWWWW"));
    changed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&changed));
    const QImage before = changed.onScreen(*label);

    StripedParent fresh;
    CTransparentStatic2* reference = makeLabel(fresh);
    reference->setText(QStringLiteral("1"));
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        label->setText(QStringLiteral("88:88:88 WWWWWWWWWW"));
        // The picture is not used, but taking it makes the long text reach the screen. Otherwise
        // the two text changes could merge into one repaint and there would be no old text to
        // leave traces.
        changed.onScreen(*label);
        label->setText(QStringLiteral("1"));
        const QImage after = changed.onScreen(*label);
        EXPECT_NE(after, before);
        // Both labels have the same place on the same stripes, so a fresh label with the short
        // text must match pixel for pixel.
        EXPECT_EQ(after, fresh.onScreen(*reference));
    }
}

TEST(PositionSlider, ChannelAndThumbOverTheParentsBackground)
{
    StripedParent parent;
    auto* slider = new CMySliderControl(&parent);
    slider->setGeometry(8, 10, 200, 24);
    slider->setRange(0, 100);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    const QImage first = parent.onScreen(*slider);
    // The slider starts at window column 8, where a tile begins, so its pixel 0 has the first
    // stripe colour and its pixel 4 the second.
    EXPECT_EQ(first.pixelColor(0, 0), QColor(90, 20, 40));
    EXPECT_EQ(first.pixelColor(4, 0), QColor(20, 40, 90));
    // The thumb moves away and leaves the background as it was beneath it.
    slider->setValue(100);
    const QImage moved = parent.onScreen(*slider);
    EXPECT_NE(moved, first);
    EXPECT_EQ(moved.pixelColor(0, 0), QColor(90, 20, 40));
    slider->setValue(0);
    // Back at 0 the whole picture must equal the first one, which also shows that nothing of the
    // thumb stays at the far end.
    EXPECT_EQ(parent.onScreen(*slider), first);
}

} // namespace
