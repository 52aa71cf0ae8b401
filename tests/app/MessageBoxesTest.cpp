/*
 * Shows each kind of message box the program uses, and Qt's own save dialog, under scripted
 * handlers, then checks their icons, button texts and dialog texts in Portuguese. The QtTexts
 * fixture installs Qt's translation before each test and holds the translator for the whole test.
 * Each scripted step copies what the open dialog shows into locals, then clicks a button so that
 * the modal call returns. The checks run after the script's scope has ended.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <functional>
#include <memory>

#include "app/Application.h"
#include "app/MessageBoxes.h"
#include "app/TMainForm.h"
#include "tests/app/WidgetTestSupport.h"

// The program's message boxes and Qt's own file dialog as the user sees them, with Qt's
// Portuguese texts installed as the program does at start.

namespace {

#if defined(__SANITIZE_THREAD__)
// Fixed at compile time from GCC's sanitizer macro or Clang's feature test, and false elsewhere;
// when true, the save-dialog test skips itself.
constexpr bool kThreadChecker = true;
#elif defined(__has_feature)
constexpr bool kThreadChecker = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadChecker = false;
#endif

class QtTexts : public ::testing::Test {
protected:
    // An ASSERT in SetUp keeps the test body from running when no translator was found, so a
    // missing package never shows up as wrong button texts.
    void SetUp() override { ASSERT_NE(translation, nullptr) << "qt6-translations-l10n is not installed"; }

    // Built with the fixture, before SetUp checks it; as a member it stays installed until the
    // test ends.
    std::unique_ptr<QTranslator> translation = InstallQtTranslation();
};

// Sorted so the comparison does not depend on the order in which the box lists its buttons; for
// example, Sim and Não always give {"&Não", "&Sim"}.
QStringList buttonTexts(const QMessageBox& box) {
    QStringList texts;
    for (const QAbstractButton* b : box.buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

}  // namespace

TEST_F(QtTexts, EachKindOfBoxHasItsIconAndPortugueseButtons) {
    MessageBoxes boxes;
    // Each case pairs the call that opens a box with the icon and the sorted button texts it
    // should show; confirmation has a question icon but only OK.
    const struct {
        const char* name;
        std::function<void()> show;
        QMessageBox::Icon icon;
        QStringList buttons;
    } cases[] = {
        {"error", [&] { boxes.error(QStringLiteral("x")); }, QMessageBox::Critical, {QStringLiteral("OK")}},
        {"question",
         [&] {
             boxes.question(QStringLiteral("x"), platform::QuestionKind::Confirmation, platform::Answer::No);
         },
         QMessageBox::Question,
         {QStringLiteral("&Não"), QStringLiteral("&Sim")}},
        {"warning question",
         [&] { boxes.question(QStringLiteral("x"), platform::QuestionKind::Warning, platform::Answer::No); },
         QMessageBox::Warning,
         {QStringLiteral("&Não"), QStringLiteral("&Sim")}},
        {"confirmation",
         [&] { boxes.confirmation(QStringLiteral("x")); },
         QMessageBox::Question,
         {QStringLiteral("OK")}},
        {"information",
         [&] { boxes.information(QStringLiteral("x")); },
         QMessageBox::Information,
         {QStringLiteral("OK")}},
    };
    for (const auto& c : cases) {
        // Reset for each case to NoIcon and an empty list, so a box that never opens leaves values
        // that fail both checks.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        {
            // The step runs while the box is modal; clicking its first button closes it and lets
            // c.show() return. The inner block ends the script before the checks.
            ModalScript script({[&](QWidget* d) {
                auto* box = qobject_cast<QMessageBox*>(d);
                ASSERT_NE(box, nullptr);
                icon = box->icon();
                buttons = buttonTexts(*box);
                box->buttons().first()->click();
            }});
            c.show();
        }
        // The case name in the message tells which kind of box failed.
        EXPECT_EQ(icon, c.icon) << c.name;
        EXPECT_EQ(buttons, c.buttons) << c.name;
    }
}

TEST_F(QtTexts, TheSaveDialogAndItsOverwriteQuestionSpeakPortuguese) {
    // The dialog's file system model reads the folder in a thread of Qt's own, whose hand-overs
    // happen in code the thread checker cannot see.
    if (kThreadChecker) GTEST_SKIP() << "Qt's file dialog thread is invisible to the thread checker";
    // An existing obra.pjc, created empty, makes Qt ask whether to replace it when that path is
    // typed and saved.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("obra.pjc"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    FileDialogRequest request;
    request.objectName = QStringLiteral("saveDlg");
    request.title = QStringLiteral("Salvar Projeto Ruriruzeredi");
    request.filters = QStringList{QStringLiteral("Projeto Ruriruzeredi (*.pjc)")};
    request.defaultSuffix = QStringLiteral("pjc");
    request.save = true;
    // The preselected name differs from the one typed later, so the returned path proves that the
    // typed name was taken.
    request.selected = dir.filePath(QStringLiteral("nova.pjc"));

    QStringList labels;
    QString accept;
    QString question;
    QStringList questionButtons;
    QString chosen;
    {
        // The first step handles the file dialog; the second handles the overwrite question that
        // the Save click opens.
        ModalScript script({
            [&](QWidget* d) {
                // Labels that are not found are skipped, so a missing one shows up as a shorter
                // list in the comparison below.
                for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                    if (auto* label = child<QLabel>(d, name)) labels << label->text();
                auto* buttons = child<QDialogButtonBox>(d, "buttonBox");
                ASSERT_NE(buttons, nullptr);
                accept = buttons->button(QDialogButtonBox::Save)->text();
                // The full path of the existing file is typed into the name field, so Save meets a
                // file that already exists.
                child<QLineEdit>(d, "fileNameEdit")->setText(existing);
                buttons->button(QDialogButtonBox::Save)->click();
            },
            [&](QWidget* d) {
                auto* box = qobject_cast<QMessageBox*>(d);
                ASSERT_NE(box, nullptr);
                question = box->text();
                questionButtons = buttonTexts(*box);
                // Yes accepts the overwrite, so the dialog closes with the existing path as its
                // answer.
                box->button(QMessageBox::Yes)->click();
            },
        });
        // Returns only after both steps have run and the dialog has closed; there is no parent
        // widget.
        chosen = ChooseFileWithDialog(nullptr, request);
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Procurar em:"), QStringLiteral("&Nome do arquivo:"),
                                   QStringLiteral("Arquivos do tipo:")}));
    EXPECT_EQ(accept, u"&Salvar");
    // Only the file name appears in the question, without its folder.
    EXPECT_EQ(question, QStringLiteral("obra.pjc já existe.\nDeseja substituí-la?"));
    EXPECT_EQ(questionButtons, (QStringList{QStringLiteral("&Não"), QStringLiteral("&Sim")}));
    EXPECT_EQ(chosen, existing);
}
