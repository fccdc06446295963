/*
 * Opens the save panel with a proposed name and MIME type, accepts it from a timer and checks the
 * path it answers, once in the current palette and once in a dark one. run() blocks, so the timer
 * is queued first. HOME and the palette belong to the whole process and are put back at the end.
 */
#include "platform/ui/QtSavePanel.h"

#include "support/DarkPalette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>

TEST(QtSavePanel, ProposesTheNameAndTypeAndAnswersThePathChosen)
{
    QTemporaryDir home;
    auto const previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkdir("Documents");
    QDir().mkpath(ORLUNE_BINARY_DIR "/screenshots");
    auto const previousPalette = QApplication::palette();

    struct Run {
        char const* screenshot;
        QPalette palette;
    };
    for (auto const& run : {Run {"save-panel-light.png", previousPalette}, Run {"save-panel-dark.png", darkPalette()}}) {
        QApplication::setPalette(run.palette);
        QString shownName;
        QStringList filters;
        // The delay gives the dialog time to appear and lay itself out before it is measured and
        // grabbed.
        QTimer::singleShot(300, [&] {
            QFileDialog* dialog = nullptr;
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                    dialog = found;
            ASSERT_TRUE(dialog);
            dialog->resize(720, 460);
            filters = dialog->nameFilters();
            // This is the object name inside Qt's own file dialog widget.
            if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit"))
                shownName = field->text();
            dialog->grab().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/") + run.screenshot);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // QFileDialog's version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        auto const chosen = QtSavePanel().run({"Report Q1Q2.txt", "text/plain"});
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(chosen->endsWith("/Report Q1Q2.txt")) << chosen->toStdString();
        EXPECT_EQ(shownName, "Report Q1Q2.txt");
        ASSERT_FALSE(filters.isEmpty());
        EXPECT_TRUE(filters[0].contains("*.txt")) << filters[0].toStdString();
    }
    QApplication::setPalette(previousPalette);
    qputenv("HOME", previousHome);
}
