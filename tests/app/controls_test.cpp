// The custom controls on Qt's offscreen platform: CTextProgressCtrl checked
// on its pixels and through what the dialog calls, and CHyperLink.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <functional>
#include <vector>

#include "hyper_link.h"
#include "qt_test_app.h"
#include "text_progress_ctrl.h"

namespace {

constexpr CTextProgressCtrl::Colour kRed = 0x000000FF;  // 0x00BBGGRR
constexpr CTextProgressCtrl::Colour kWhite = 0x00FFFFFF;
constexpr CTextProgressCtrl::Colour kGreen = 0x0000FF00;
const QRgb kRedRgb = qRgb(255, 0, 0);
const QRgb kWhiteRgb = qRgb(255, 255, 255);

// Counts a control's paint events, to see which changes redraw.
template <typename Control>
class PaintCounting : public Control {
   public:
    using Control::Control;
    int paints = 0;

   protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        Control::paintEvent(event);
    }
};

using CountingProgress = PaintCounting<CTextProgressCtrl>;
using CountingLink = PaintCounting<CHyperLink>;

class ProgressTest : public ::testing::Test {
   protected:
    void SetUp() override
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        parent.setFont(font);
        parent.resize(260, 60);
        progress = new CountingProgress(&parent);
        // The ASSERT on width 200 in the first test depends on this 2-pixel edge. Any other
        // geometry changes every column number used below, such as 100, 199 and 50.
        progress->setGeometry(10, 10, 204, 28);  // client area 200 x 24 inside the edge
        progress->SetRange(0, 1000);
        progress->SetBarColour(kRed);
        progress->SetBkColour(kWhite);
        parent.show();
        // Processing events lets the show and the first paint finish before any test grabs pixels
        // or reads a paint-count baseline.
        QApplication::processEvents();
    }

    // The client area as drawn.
    QImage Client()
    {
        // contentsRect leaves out the edge, so column 0 is the first bar column. Converting to
        // RGB32 makes pixel() comparable with the qRgb constants.
        return progress->grab(progress->contentsRect())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // Each call sets text, text visibility and position, so the returned image depends only on
    // these arguments and the colours.
    QImage ClientAt(int position, const char *text, bool showText = true)
    {
        progress->SetWindowText(text);
        progress->ShowText(showText);
        progress->SetPos(position);
        return Client();
    }
    // Counts pixels in columns x0 up to but not including x1, over every row. A whole strip
    // passing gives (x1 - x0) * height.
    static int CountWhere(const QImage &image, int x0, int x1,
                          const std::function<bool(QRgb)> &test)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = x0; x < x1; ++x) {
                count += test(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    // Members are initialised in declaration order, so the application exists before parent is
    // constructed.
    QApplication &app = TestApp();  // before any widget
    QWidget parent;
    CountingProgress *progress = nullptr;
};

TEST_F(ProgressTest, HalfWayShowsPercentInTwoColoursSplitAtTheEdge)
{
    const QImage image = ClientAt(500, "");
    ASSERT_EQ(image.width(), 200);
    // Position 500 of the range 0 to 1000 fills half of 200 columns.
    const int edge = 100;
    // The bar's edge is a clean split: the outer columns hold no text.
    for (int y = 0; y < image.height(); ++y) {
        EXPECT_EQ(image.pixel(0, y), kRedRgb);
        EXPECT_EQ(image.pixel(199, y), kWhiteRgb);
    }
    // Over the bar the text is in the background colour, over the empty
    // part in the bar colour: no other hue appears (antialiasing blends
    // only these two).
    const auto isRedWhiteBlend = [](QRgb p) { return qRed(p) == 255 && qGreen(p) == qBlue(p); };
    // A pixel with full red and equal green and blue lies between red and white. Requiring it of
    // every pixel shows that no third colour is drawn.
    EXPECT_EQ(CountWhere(image, 0, 200, isRedWhiteBlend), 200 * image.height());
    const int textOverBar = CountWhere(image, 0, edge, [](QRgb p) { return p != kRedRgb; });
    const int textOverEmpty = CountWhere(image, edge, 200, [](QRgb p) { return p != kWhiteRgb; });
    // More than 10 differing pixels on each side shows the text straddles the edge and is drawn
    // there in the opposite colour.
    EXPECT_GT(textOverBar, 10);
    EXPECT_GT(textOverEmpty, 10);

    // Centred: the text's extent is balanced around the middle.
    int left = 200, right = -1;
    for (int x = 0; x < 200; ++x) {
        const QRgb background = x < edge ? kRedRgb : kWhiteRgb;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // (left + right + 1) / 2 is the centre of the text's extent. For example, columns 80 to 119
    // give 100.
    EXPECT_LE(std::abs((left + right + 1) / 2 - 100), 2) << left << ".." << right;

    // The percentage drawn is the text "50%".
    EXPECT_EQ(image, ClientAt(500, "50%"));
    EXPECT_NE(image, ClientAt(500, "51%"));
}

TEST_F(ProgressTest, PercentIsTruncatedNotRounded)
{
    const QImage at999 = ClientAt(999, "");
    EXPECT_EQ(at999, ClientAt(999, "99%"));
    EXPECT_NE(at999, ClientAt(999, "100%"));
    // The filled width is truncated too: 200 * 0.999 = 199.8 fills 199 columns.
    const QImage bare = ClientAt(999, "", false);
    EXPECT_EQ(bare.pixel(198, 0), kRedRgb);
    EXPECT_EQ(bare.pixel(199, 0), kWhiteRgb);
}

TEST_F(ProgressTest, TextReplacesPercentAndEmptyTextBringsItBack)
{
    const QImage percent = ClientAt(300, "");
    const QImage text = ClientAt(300, "Upgrade successful");
    EXPECT_NE(percent, text);
    // Returning to empty text reproduces the percentage image exactly.
    EXPECT_EQ(ClientAt(300, ""), percent);
}

TEST_F(ProgressTest, ShowTextOffAndSingleSpaceDrawOnlyTheTwoParts)
{
    struct Case {
        const char *name;
        const char *text;
        bool showText;
    };
    // Both cases must draw nothing but the two parts. Position 250 fills 200 * 0.25 = 50 columns.
    for (const Case &c : {Case{"show text off", "", false}, Case{"single space", " ", true}}) {
        SCOPED_TRACE(c.name);
        const QImage image = ClientAt(250, c.text, c.showText);
        EXPECT_EQ(CountWhere(image, 0, 50, [](QRgb p) { return p == kRedRgb; }),
                  50 * image.height());
        EXPECT_EQ(CountWhere(image, 50, 200, [](QRgb p) { return p == kWhiteRgb; }),
                  150 * image.height());
    }
}

TEST_F(ProgressTest, ExplicitTextColourAndAutomaticColours)
{
    progress->SetTextColour(kGreen);
    const QImage green = ClientAt(500, "");
    // Green text pixels are those with high green and little red.
    EXPECT_GT(CountWhere(green, 0, 200, [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 50; }),
              10);

    progress->SetTextColour(CTextProgressCtrl::kAutomaticColour);
    progress->SetBarColour(CTextProgressCtrl::kAutomaticColour);
    progress->SetBkColour(CTextProgressCtrl::kAutomaticColour);
    const QImage automatic = ClientAt(500, "", false);
    // With automatic colours the bar takes the palette's Highlight colour and the empty part its
    // Base colour.
    EXPECT_EQ(QColor(automatic.pixel(0, 0)), progress->palette().color(QPalette::Highlight));
    EXPECT_EQ(QColor(automatic.pixel(199, 0)), progress->palette().color(QPalette::Base));
}

TEST_F(ProgressTest, VerticalBarFillsFromTheBottomWithoutText)
{
    progress->setGeometry(10, 10, 28, 44);  // client 24 x 40
    progress->SetVertical(true);
    // 250 of 1000 fills a quarter of 40 rows, which is the bottom 10 rows, 30 to 39. Every row
    // being a single colour shows the text is not drawn.
    const QImage image = ClientAt(250, "visible?");
    ASSERT_EQ(image.height(), 40);
    for (int y = 0; y < 40; ++y) {
        const QRgb expected = y >= 30 ? kRedRgb : kWhiteRgb;
        // Copying one row and counting across it checks that row alone.
        EXPECT_EQ(CountWhere(image.copy(0, y, 24, 1), 0, 24, [&](QRgb p) { return p == expected; }),
                  24)
            << "row " << y;
    }
}

TEST_F(ProgressTest, RedrawsOnlyWhenTheFilledWidthChanges)
{
    progress->SetPos(500);
    QApplication::processEvents();
    const int paints = progress->paints;
    // SetPos answers with the previous position. Counts are read without processing events, so an
    // expected redraw has to happen within SetPos itself.
    EXPECT_EQ(progress->SetPos(504), 500);  // 200 * 0.504 = 100.8: still 100 columns
    EXPECT_EQ(progress->paints, paints);
    EXPECT_EQ(progress->SetPos(505), 504);  // 101 columns
    EXPECT_EQ(progress->paints, paints + 1);

    // After a resize the next position redraws even when unchanged.
    progress->resize(progress->width() + 10, progress->height());
    QApplication::processEvents();
    const int afterResize = progress->paints;
    progress->SetPos(505);
    EXPECT_EQ(progress->paints, afterResize + 1);

    // Setting the stored text again redraws nothing.
    progress->SetWindowText("abc");
    QApplication::processEvents();
    const int afterText = progress->paints;
    // Even after events are processed, identical text causes no paint.
    progress->SetWindowText("abc");
    QApplication::processEvents();
    EXPECT_EQ(progress->paints, afterText);
}

// What the dialog calls: each setter answers with the value it replaced.
TEST_F(ProgressTest, SettersAnswerWithWhatTheyReplaced)
{
    CTextProgressCtrl &c = *progress;
    EXPECT_EQ(c.SetRange(10, 2000), 0);
    CTextProgressCtrl::Range range{-1, -1};
    // GetRange(true, ...) answers the low end and fills the Range, and GetRange(false, ...)
    // answers the high end. A null Range pointer is accepted.
    EXPECT_EQ(c.GetRange(true, &range), 10);
    EXPECT_EQ(range.low, 10);
    EXPECT_EQ(range.high, 2000);
    EXPECT_EQ(c.GetRange(false, nullptr), 2000);
    // The range's ends are unsigned 16-bit numbers.
    c.SetRange(0, 0xFFFF);
    EXPECT_EQ(c.GetRange(false, nullptr), 65535);

    c.SetPos(7);
    EXPECT_EQ(c.SetPos(9), 7);
    EXPECT_EQ(c.GetPos(), 9);
    // Nothing clamps the position to the range.
    c.SetPos(100000);
    EXPECT_EQ(c.GetPos(), 100000);

    EXPECT_EQ(c.SetBarColour(kGreen), kRed);
    EXPECT_EQ(c.SetBarColour(kRed), kGreen);
    EXPECT_EQ(c.SetBkColour(kGreen), kWhite);
    // SetUp never set a text colour, so the value replaced is kAutomaticColour.
    EXPECT_EQ(c.SetTextColour(kRed), CTextProgressCtrl::kAutomaticColour);

    c.SetWindowText("Upgrade");
    EXPECT_EQ(c.WindowText(), "Upgrade");
    // A null text reads back as an empty string.
    c.SetWindowText(nullptr);
    EXPECT_EQ(c.WindowText(), "");
}

TEST(HyperLink, BlueUnderlinedHandAndOpensItsAddressOnClick)
{
    // The application must exist before the parent widget is built.
    TestApp();
    QWidget parent;
    auto *link = new CountingLink(&parent);
    link->setText(QStringLiteral("www.zolvani.example"));
    link->SetLinkAddress(QStringLiteral("https://www.zolvani.example/"));
    link->setGeometry(0, 0, 150, 20);
    std::vector<QString> opened;
    // The opener records each address in place of opening it, so the click can be checked without
    // launching anything.
    link->SetOpener([&opened](const QString &address) { opened.push_back(address); });
    parent.show();
    QApplication::processEvents();

    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().underline());
    const QColor blue(0, 0, 255);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), blue);

    // It has no hover colour, so the mouse coming and going redraws nothing.
    const int paints = link->paints;
    // The enter event is sent directly. An unchanged paint count and colour show that hovering has
    // no effect.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(link, &enter);
    QApplication::processEvents();
    EXPECT_EQ(link->paints, paints);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), blue);

    const QPointF inside(5, 5);
    // A press and release at the same inside point make one click, which opens the address exactly
    // once.
    QMouseEvent press(QEvent::MouseButtonPress, inside, link->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, link->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(link, &press);
    QApplication::sendEvent(link, &release);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("https://www.zolvani.example/")});
    EXPECT_EQ(link->palette().color(QPalette::WindowText), blue);

    QApplication::processEvents();
    const int paintsBeforeLeave = link->paints;
    // Leaving also redraws nothing and keeps the colour.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QApplication::processEvents();
    EXPECT_EQ(link->paints, paintsBeforeLeave);

    // A release outside the control (a drag away) opens nothing.
    const QPointF outside(400, 5);
    // x = 400 lies beyond the control's 150-pixel width, so this release counts as outside and
    // opened keeps its single entry.
    QMouseEvent releaseOutside(QEvent::MouseButtonRelease, outside, link->mapToGlobal(outside),
                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(link, &releaseOutside);
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
