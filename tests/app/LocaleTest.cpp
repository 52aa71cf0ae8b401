/*
 * Checks that the program, run with the environment of a machine whose locale is C.UTF-8, shows
 * Qt's calendar, Qt's file dialog and its own number and date texts in Brazilian Portuguese. The
 * environment is set once, while the test binary initialises its globals. Each test's fixture then
 * switches the program to Brazilian Portuguese and installs Qt's translation, and resets the
 * default locale to C when the test ends. Screenshots can be saved for a check by eye.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <cstdlib>
#include <memory>

#include "app/Application.h"
#include "app/widgets/DateTimePicker.h"
#include "platform/DateText.h"
#include "platform/NumberText.h"

// The program on a machine whose locale is C.UTF-8, a fresh one's default: the calendars, the file
// dialogs and the number and date texts in Brazilian Portuguese all the same.

namespace {

// Set as the program sets it, before Qt reads the environment (the test's environment says the same).
const bool kFreshMachine = [] {
    // As a namespace-scope initializer, this runs before any test body. The last argument 1
    // replaces any LANG already set, and the category variables are removed because they would
    // take precedence over LANG.
    setenv("LANG", "C.UTF-8", 1);
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE"})
        unsetenv(name);
    UseBrazilianPortugueseSystemFormats();
    return true;
}();

// A picture for a look by eye, when RURI_GRAB_DIR names a folder.
void grab(QWidget* widget, const char* name) {
    // An unset or empty variable saves nothing. The result of save is ignored, so a failed picture
    // never fails a test.
    if (const QString folder = qEnvironmentVariable("RURI_GRAB_DIR"); !folder.isEmpty())
        widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
}

class ProgramLocale : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kFreshMachine);
        // Without the translation the test stops here, with a hint naming the package that
        // provides it.
        ASSERT_NE(translation_, nullptr) << "qt6-translations-l10n is not installed";
    }
    // QLocale::setDefault is process-wide, so the next test starts from the C locale again.
    ~ProgramLocale() override { QLocale::setDefault(QLocale::c()); }

    // Members are initialised in declaration order, so the program's locale is chosen before Qt's
    // translation is installed. The comma expression only runs the call and then stores true.
    const bool locale_ = (UseBrazilianPortuguese(), true);
    std::unique_ptr<QTranslator> translation_ = InstallQtTranslation();
};

QString writeFile(const QDir& dir, const char* name, const QByteArray& content) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

}  // namespace

TEST_F(ProgramLocale, TheDatePickersCalendarNamesMonthsAndDaysInPortuguese) {
    DateTimePicker picker(DateTimePicker::Kind::Date);
    // 15 January 2024 is shown day first, with zero-padded day and month.
    ASSERT_TRUE(picker.SetDate({2024, 1, 15}));
    EXPECT_EQ(picker.text(), u"15/01/2024");
    picker.show();
    QCalendarWidget* calendar = picker.calendarWidget();
    ASSERT_NE(calendar, nullptr);
    // The calendar is given its preferred size and shown, and events are then processed, so the
    // child widgets read below carry their texts.
    calendar->resize(calendar->sizeHint());
    calendar->show();
    QApplication::processEvents();

    // Found by the object name Qt gives the month button inside QCalendarWidget.
    const auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), u"janeiro");
    // The week starts on Sunday, as in Brazil; row 0 holds the days' names.
    const QAbstractItemModel* days = calendar->findChild<QAbstractItemView*>()->model();
    QStringList names;
    for (int column = 0; column < days->columnCount(); ++column) {
        const QString name = days->data(days->index(0, column)).toString();
        // Empty header cells are skipped, so only the named day columns are compared.
        if (!name.isEmpty()) names << name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("dom."), QStringLiteral("seg."), QStringLiteral("ter."),
                                  QStringLiteral("qua."), QStringLiteral("qui."), QStringLiteral("sex."),
                                  QStringLiteral("sáb.")}));
    grab(calendar, "calendar.png");
}

TEST_F(ProgramLocale, TheFileDialogsWriteTheirTextsTypesDatesAndSizesInPortuguese) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("pasta")));
    writeFile(dir, "rede.xml", "<?xml version=\"1.0\"?><a/>");
    writeFile(dir, "grande.bin", QByteArray(1536, '\x01'));

    QFileDialog dialog(nullptr, QStringLiteral("Abrir projeto"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(dir.path());
    dialog.resize(720, 420);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(dir.path());
    // QFileSystemModel fills its rows from a background thread. The wait allows up to 30 s for the
    // three entries: the folder and both files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) == 3; }, 30000));

    const auto text = [&](const char* name, int column) {
        return model->data(model->index(dir.filePath(QString::fromLatin1(name)), column)).toString();
    };
    // Columns are 0 name, 1 size, 2 type and 3 date. The 1536 octets are 1.5 × 1024, shown as
    // "1,50 KiB" with the decimal comma.
    EXPECT_EQ(text("pasta", 2), u"Pasta");
    EXPECT_EQ(text("rede.xml", 2), u"Documento XML");
    EXPECT_EQ(text("grande.bin", 1), u"1,50 KiB");
    const QDateTime modified = QFileInfo(dir.filePath(QStringLiteral("rede.xml"))).lastModified();
    // The expected date is built from the file's own modification time in the fixed form, so the
    // result does not depend on when the test runs.
    EXPECT_EQ(text("rede.xml", 3), modified.toString(QStringLiteral("dd/MM/yyyy HH:mm")));

    QStringList headers;
    for (int column = 0; column < 4; ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Nome"), QStringLiteral("Tamanho"), QStringLiteral("Tipo"),
                                    QStringLiteral("Data de modificação")}));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), u"Procurar em:");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(), u"&Nome do arquivo:");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(), u"Arquivos do tipo:");
    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        buttons << button->text();
    // Buttons are searched by text rather than by object name. If a text is missing, the whole
    // joined list is printed.
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Abrir"))) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancelar"))) << buttons.join(u'|').toStdString();
    grab(&dialog, "filedialog.png");
}

// The texts of values keep their fixed forms: the decimal comma and day/month/year with "/".
TEST_F(ProgramLocale, NumberAndDateTextsHaveTheDecimalCommaAndDayMonthYear) {
    // formatFixed pads to the requested two decimals (1,50), formatGeneral keeps only the digits
    // needed (22,5), and tryParseReal reads the comma form back.
    EXPECT_EQ(platform::formatFixed(1.5, 2), u"1,50");
    EXPECT_EQ(platform::formatGeneral(22.5), u"22,5");
    EXPECT_EQ(platform::tryParseReal(QStringLiteral("22,5")), 22.5);
    EXPECT_EQ(platform::formatDate({2024, 12, 25}), u"25/12/2024");
    EXPECT_EQ(platform::formatTime({8, 5, 30, 0}), u"08:05:30");
    // QLocale() is the default the fixture set, so these two lines show that the switch reached Qt
    // itself as well.
    EXPECT_EQ(QLocale().decimalPoint(), u",");
    EXPECT_EQ(QLocale().toString(QDate(2024, 12, 25), QLocale::ShortFormat), u"25/12/2024");

    DateTimePicker time(DateTimePicker::Kind::Time);
    // The time picker also zero-pads each field: 8, 5, 30 becomes 08:05:30.
    ASSERT_TRUE(time.SetTime({8, 5, 30, 0}));
    EXPECT_EQ(time.text(), u"08:05:30");
}
