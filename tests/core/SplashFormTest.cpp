/*
 * Reads the label texts of a splash window and a grabbed picture of it, to check the wording, the
 * version line and the background.
 */
#include "core/SplashForm.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

TEST(SplashForm, ShowsProductMakerAndVersion)
{
    TSplashForm splash;
    QStringList texts;
    for (const QLabel *l : splash.findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Quivane"));
    EXPECT_TRUE(texts.contains("moment.... \nbezig met opstarten"));
    EXPECT_TRUE(texts.contains("Software voor de Sierteelt"));
    EXPECT_TRUE(splash.VersionLabel->text().startsWith("Versie "));
    const QImage img = splash.grab().toImage();
    if (qEnvironmentVariableIsSet("QUIVANE_SCREENSHOT_DIR"))
        img.save(qEnvironmentVariable("QUIVANE_SCREENSHOT_DIR") + "/splash.png");
    // The product picture covers the window.
    const QColor corner = img.pixelColor(2, img.height() - 2);
    // A white or grey background has equal red and green and would fail here.
    EXPECT_GT(corner.green(), corner.red());
}
