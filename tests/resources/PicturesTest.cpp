#include <algorithm>
#include <ostream>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

namespace {

constexpr int kGlyphPixels = 16;

QImage loadArgb(const QString& path) {
    // Non-premultiplied, so a transparent pixel keeps the colour a colour-key reader sees.
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

struct PictureCase {
    const char* path;
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c) {
    return out << c.path;
}

QString resourcesPath(const char* path) {
    return path[0] == ':' ? QString::fromUtf8(path)
                          : QStringLiteral(QUENMARA_RESOURCES_DIR "/") + QString::fromUtf8(path);
}

class PictureSize : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureSize, LoadsWithItsSizeAndAlpha) {
    const PictureCase c = GetParam();
    const QImage image(resourcesPath(c.path));
    ASSERT_FALSE(image.isNull()) << "cannot load " << c.path;
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    EXPECT_TRUE(image.hasAlphaChannel());
}

// The ":/" names are the ones the window asks for; the files are the hicolor sizes.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureSize,
    testing::Values(PictureCase{":/icon16.png", 16, 16}, PictureCase{":/icon32.png", 32, 32},
                    PictureCase{":/freeze.png", 32, 16}, PictureCase{":/unfreeze.png", 32, 16},
                    PictureCase{":/exit.png", 32, 16}, PictureCase{"quenmara-48.png", 48, 48},
                    PictureCase{"quenmara-64.png", 64, 64},
                    PictureCase{"quenmara-128.png", 128, 128},
                    PictureCase{"quenmara-256.png", 256, 256}));

class GlyphStrip : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_strip = loadArgb(QString::fromUtf8(GetParam()));
        ASSERT_EQ(m_strip.size(), QSize(2 * kGlyphPixels, kGlyphPixels));
    }

    QRgb normalPixel(int x, int y) const { return m_strip.pixel(x, y); }
    QRgb disabledPixel(int x, int y) const { return m_strip.pixel(kGlyphPixels + x, y); }

    QImage m_strip;
};

TEST_P(GlyphStrip, KeyColourAndAlphaAgreeOnWhatIsTransparent) {
    // Readers either take the bottom-left colour as transparent or use the alpha channel;
    // both must hide the same pixels and show the same glyph.
    const QRgb key = m_strip.pixel(0, kGlyphPixels - 1);
    EXPECT_EQ(qAlpha(key), 0);
    for (int y = 0; y < m_strip.height(); ++y) {
        for (int x = 0; x < m_strip.width(); ++x) {
            const QRgb pixel = m_strip.pixel(x, y);
            EXPECT_EQ(pixel == key, qAlpha(pixel) == 0)
                << "pixel " << x << "," << y << " is 0x" << std::hex << pixel;
        }
    }
}

TEST_P(GlyphStrip, DisabledGlyphHasTheNormalShape) {
    // The same outline in both halves, so the picture does not shift when the button is
    // disabled; and each half shows a real glyph, not a few stray pixels.
    int covered = 0;
    for (int y = 0; y < kGlyphPixels; ++y) {
        for (int x = 0; x < kGlyphPixels; ++x) {
            EXPECT_EQ(qAlpha(normalPixel(x, y)), qAlpha(disabledPixel(x, y)))
                << "pixel " << x << "," << y;
            if (qAlpha(normalPixel(x, y)) > 128)
                ++covered;
        }
    }
    EXPECT_GE(covered, kGlyphPixels * kGlyphPixels / 5);
}

TEST_P(GlyphStrip, OnlyTheNormalGlyphHasColour) {
    int maxNormalSaturation = 0;
    for (int y = 0; y < kGlyphPixels; ++y) {
        for (int x = 0; x < kGlyphPixels; ++x) {
            if (qAlpha(normalPixel(x, y)) == 255)
                maxNormalSaturation =
                    std::max(maxNormalSaturation, QColor(normalPixel(x, y)).hsvSaturation());
            const QRgb grey = disabledPixel(x, y);
            if (qAlpha(grey) > 0) {
                EXPECT_EQ(qRed(grey), qGreen(grey)) << "pixel " << x << "," << y;
                EXPECT_EQ(qGreen(grey), qBlue(grey)) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GE(maxNormalSaturation, 128);
}

INSTANTIATE_TEST_SUITE_P(Buttons, GlyphStrip,
                         testing::Values(":/freeze.png", ":/unfreeze.png", ":/exit.png"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromUtf8(info.param).mid(2);
                             name.chop(4);
                             return name.toStdString();
                         });

TEST(ProgramIcon, ScalableIconIsInTheResources) {
    QFile svg(QStringLiteral(":/quenmara.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

TEST(ProgramIcon, WindowsIconFileHoldsEverySize) {
    // Qt's own ICO reader ships with Qt Gui; Windows shows the same sizes from this file.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("ico"));
    QImageReader reader(QStringLiteral(QUENMARA_RESOURCES_DIR "/quenmara.ico"));
    QList<QSize> sizes;
    do {
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        sizes.append(image.size());
    } while (reader.jumpToNextImage());
    const QList<QSize> expected{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(sizes, expected);
}

} // namespace
