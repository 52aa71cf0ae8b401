/*
 * Google Test cases that drive the program's modal dialogs through real Qt input and check their
 * titles, sizes, validation messages and returned answers. Most cases run a dialog with execWhile,
 * which starts exec() and acts on the dialog from inside its event loop, then compare the returned
 * result code with the TJanelaPadrao constants. The fixture's RecordingSink collects the messages
 * the dialogs raise; errors() reads them, and an empty sink means no message was shown.
 * TemplateFolder writes equipment templates into an Equipamentos folder and resets the
 * ListaTemplatesGlobal singleton before and after each test. Templates are added before
 * TJanelaEscolhaEquips is built, because its rows are checked straight after construction.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/operations/TJanelaDataHora.h"
#include "app/tree/TJanelaAddEditRede.h"
#include "app/tree/TJanelaEscolhaEquips.h"
#include "app/tree/TJanelaReplicar.h"
#include "app/widgets/BalloonHint.h"
#include "app/widgets/TJanelaPadrao.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/TDateTime.h"
#include "tests/app/AppFixture.h"
#include "tests/app/WidgetTestSupport.h"
#include "tests/contract/fake/FakeModules.h"

namespace {

// Expected message texts, compared exactly, so any change of wording in the dialogs has to be made
// here as well.
const QString kEscolhaInterface = QStringLiteral("Por favor, escolha um Protocolo/Interface.");
const QString kDigiteDescricao = QStringLiteral("Por favor, digite uma descrição para a interface.");
const QString kSelecioneEquip = QStringLiteral("Por favor, selecione um equipamento");
const QString kAvisoReplicar = QStringLiteral(
    "Na janela de endereço, indique o endereço do primeiro equipamento a ser replicado. O restante será "
    "criado com acréscimo de uma unidade, sucessivamente.");

// Left-clicks the push button that child<> finds under `parent` by object name.
void click(QWidget* parent, const char* name) {
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// Returns the text of every recorded message in order and fails the test for any message that is
// not an Error, so a warning with the expected text cannot pass. An empty sink gives an empty
// vector.
std::vector<QString> errors(const RecordingSink& sink) {
    std::vector<QString> texts;
    for (const auto& m : sink.messages) {
        EXPECT_EQ(m.kind, RecordingSink::Message::Error) << m.text.toStdString();
        texts.push_back(m.text);
    }
    return texts;
}

// Runs the dialog modally while `drive` acts on it from inside its event loop; the result of exec().
int execWhile(QDialog& dialog, std::function<void()> drive) {
    // A zero-delay timer fires only after exec() has entered its loop, so `drive` acts on a shown,
    // modal dialog. Using the dialog as the timer's context drops the callback if the dialog is
    // destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, drive] {
        drive();
        // A dialog that did not close would keep the test waiting forever.
        if (dialog.isVisible()) dialog.done(-1);
    });
    // The dialog's result code, or -1 when `drive` left it open.
    return dialog.exec();
}

// Drags the window by a spot of its title bar with `button`; returns how far it moved.
QPoint dragTitle(TJanelaPadrao& dialog, Qt::MouseButton button, QPoint by) {
    QLabel* title = dialog.pfTitulo();
    const QPoint before = dialog.pos();
    // A point inside the title label, which the first test places at 30 px high across the full
    // width.
    const QPoint grip(20, 10);
    QTest::mousePress(title, button, {}, grip);
    // In two steps, each relative to where the title is now, as a real mouse would go.
    QTest::mouseMove(title, grip + by / 2);
    // The title moved with the window after the first step, so both moves add up. For by = (-70,
    // 45), by / 2 = (-35, 22) and the second step is (-35, 23), which totals (-70, 45).
    QTest::mouseMove(title, grip + by - by / 2);
    // Released where the last move ended, so the release itself moves nothing further.
    QTest::mouseRelease(title, button, {}, grip + by - by / 2);
    return dialog.pos() - before;
}

// A plug-in map of the fake packages under the given file names.
TMainForm::PluginMap pluginMap(const std::vector<std::pair<QString, const char*>>& packages) {
    TMainForm::PluginMap map;
    for (const auto& [name, module] : packages)
        map.emplace(name, std::make_unique<PluginPackage>(fake::modulePath(module)));
    return map;
}

// A program folder with templates and a fresh catalogue over it.
class TemplateFolder : public AppFixture {
public:
    TemplateFolder() {
        // Creates the folder inside the fixture's directory. The singleton is destroyed so the
        // catalogue is rebuilt from this folder and not reused from an earlier test.
        QDir(dir.path()).mkdir(QStringLiteral("Equipamentos"));
        ListaTemplatesGlobal::DestroyInstance();
    }
    // Destroyed again so later tests do not see these templates.
    ~TemplateFolder() { ListaTemplatesGlobal::DestroyInstance(); }

    void add(const QString& file, const QString& nome, const QString& firmware, int id) {
        // Chained arg() fills the lowest-numbered placeholder first: nome goes to %1, id to %2 and
        // firmware to %3. v_dados and tam_bloco are always 1 and 4.
        writeFile(QStringLiteral("Equipamentos/") + file,
                  QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                 R"(<equipamento nome_equip="%1" id_equip="%2" firmware="%3" v_dados="1" )"
                                 R"(tam_bloco="4"/>)")
                      .arg(nome)
                      .arg(id)
                      .arg(firmware)
                      .toUtf8());
    }
};

// Texts of one column for every top-level row, in display order.
QStringList rowTexts(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

}  // namespace

// Every dialog: its title, a fixed client size, no border, centred, closed by Esc with Cancel and
// moved by dragging its title with any button.
TEST(CommandDialogs, TitleSizeCentringCancelAndDrag) {
    // Used for its singleton reset, which TJanelaEscolhaEquips reads; no templates are added.
    TemplateFolder f;
    const TMainForm::PluginMap none;
    struct Case {
        std::function<std::unique_ptr<TJanelaPadrao>()> make;
        QString title;
        QSize size;
    };
    const Case cases[] = {
        {[] { return std::make_unique<TJanelaPadrao>(); }, QStringLiteral("Título"), QSize()},
        {[&] { return std::make_unique<TJanelaAddEditRede>(nullptr, QString(), none); },
         QStringLiteral("Adicionar rede"), QSize(396, 170)},
        {[] { return std::make_unique<TJanelaEscolhaEquips>(); }, QStringLiteral("Adicionar equipamento"),
         QSize(277, 315)},
        {[] { return std::make_unique<TJanelaDataHora>(nullptr, 76543.5); },
         QStringLiteral("Ajuste de relógio"), QSize(240, 176)},
        {[] { return std::make_unique<TJanelaReplicar>(); }, QStringLiteral("Replicar equipamentos"),
         QSize(331, 169)},
    };
    // The primary screen's available area; the centring check allows 2 px of Manhattan distance
    // for rounding.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        std::unique_ptr<TJanelaPadrao> dialog = c.make();
        QLabel* title = child<QLabel>(dialog.get(), "pfTitulo");
        ASSERT_EQ(title, dialog->pfTitulo());
        EXPECT_EQ(title->text(), c.title);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        if (c.size.isValid()) {
            EXPECT_EQ(dialog->size(), c.size);
            // Equal minimum and maximum sizes mean the client size cannot be changed.
            EXPECT_EQ(dialog->minimumSize(), c.size);
            EXPECT_EQ(dialog->maximumSize(), c.size);
            EXPECT_EQ(title->geometry(), QRect(0, 0, c.size.width(), 30));
        }

        // Esc, as the window's close, cancels.
        EXPECT_EQ(
            execWhile(*dialog,
                      [&] {
                          EXPECT_LE((dialog->frameGeometry().center() - screen.center()).manhattanLength(),
                                    2);
                          // The same drag is done with the left and then the right button, and the
                          // window must follow exactly.
                          EXPECT_EQ(dragTitle(*dialog, Qt::LeftButton, QPoint(-70, 45)), QPoint(-70, 45));
                          EXPECT_EQ(dragTitle(*dialog, Qt::RightButton, QPoint(33, -12)), QPoint(33, -12));
                          // Moving without a button held does nothing.
                          const QPoint at = dialog->pos();
                          // Sent by hand: QTest would move the cursor instead, which the offscreen
                          // platform does on a thread pool that ThreadSanitizer cannot see into.
                          QMouseEvent hover(QEvent::MouseMove, QPointF(90, 20),
                                            QPointF(dialog->pfTitulo()->mapToGlobal(QPoint(90, 20))),
                                            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                          QApplication::sendEvent(dialog->pfTitulo(), &hover);
                          EXPECT_EQ(dialog->pos(), at);
                          QTest::keyClick(dialog.get(), Qt::Key_Escape);
                      }),
            TJanelaPadrao::mrCancel);
        // Shown again without exec, the window's close() must be accepted and also leave mrCancel
        // as the result.
        dialog->show();
        EXPECT_TRUE(dialog->close());
        EXPECT_EQ(dialog->result(), TJanelaPadrao::mrCancel);
    }
    EXPECT_TRUE(f.sink.messages.empty());
}

TEST(AddEditRede, InterfacesInFileNameOrderWithoutThoseLackingADescription) {
    AppFixture f;
    // The package with kNoDescription is left out, so two items remain. Tolvik is given first, but
    // Sarpen comes first in the list, which is file-name order.
    const TMainForm::PluginMap plugins = pluginMap({{QStringLiteral("Tolvik.bpl"), fake::kComplete},
                                                    {QStringLiteral("Mudo.bpl"), fake::kNoDescription},
                                                    {QStringLiteral("Sarpen.bpl"), fake::kComplete}});
    TJanelaAddEditRede dialog(nullptr, QString(), plugins);
    auto* cb = child<QComboBox>(&dialog, "cbInterface");
    ASSERT_EQ(cb->count(), 2);
    // Both complete packages share this description. The combo's item data holds the package file
    // name.
    const QString description = QStringLiteral("Simulação");  // from the ANSI code page
    EXPECT_EQ(cb->itemText(0), description);
    EXPECT_EQ(cb->itemData(0).toString(), u"Sarpen.bpl"_qs);
    EXPECT_EQ(cb->itemData(1).toString(), u"Tolvik.bpl"_qs);
    EXPECT_TRUE(cb->isEnabled());
    EXPECT_FALSE(cb->isEditable());
    // Nothing is chosen at the start, so the accessors below are empty until OK.
    EXPECT_EQ(cb->currentIndex(), -1);
    EXPECT_FALSE(dialog.EditMode());
    EXPECT_EQ(dialog.InterfaceDescription(), QString());
    EXPECT_EQ(dialog.PackageFileName(), QString());

    EXPECT_EQ(execWhile(dialog,
                        [&] {
                            // Chooses Tolvik.bpl, the second item.
                            cb->setCurrentIndex(1);
                            QTest::keyClicks(child<QLineEdit>(&dialog, "edDesc"), u"Linha 2"_qs);
                            // Enter presses the default button.
                            QTest::keyClick(child<QLineEdit>(&dialog, "edDesc"), Qt::Key_Return);
                        }),
              TJanelaPadrao::mrOk);
    // After OK the accessors report the chosen item's description and file and the typed text.
    EXPECT_EQ(dialog.InterfaceDescription(), description);
    EXPECT_EQ(dialog.PackageFileName(), u"Tolvik.bpl"_qs);
    EXPECT_EQ(dialog.Description(), u"Linha 2"_qs);
    EXPECT_TRUE(f.sink.messages.empty());
}

// What OK does with each state of the two fields; an error keeps the dialog open with its input.
TEST(AddEditRede, OkValidation) {
    const TMainForm::PluginMap none;
    struct Case {
        const char* name;
        bool withPlugin;
        QString editName;  // non-empty: edit mode
        int choose;        // the item chosen, -1 for none
        QString typed;     // replaces the description
        QString error;     // empty: closes with OK
    };
    // "Blanks are a description" shows that three spaces pass, so the check does not trim. In edit
    // mode the interface check is skipped but the description check is not.
    const Case cases[] = {
        {"no plug-in at all", false, {}, -1, u"Linha"_qs, kEscolhaInterface},
        {"nothing chosen nor typed", true, {}, -1, {}, kEscolhaInterface},
        {"nothing chosen", true, {}, -1, u"Linha"_qs, kEscolhaInterface},
        {"no description", true, {}, 0, {}, kDigiteDescricao},
        {"blanks are a description", true, {}, 0, u"   "_qs, {}},
        {"edit mode needs no interface", false, u"Antiga"_qs, -1, u"Nova"_qs, {}},
        {"edit mode still needs a description", false, u"Antiga"_qs, -1, {}, kDigiteDescricao},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const TMainForm::PluginMap plugins =
            c.withPlugin ? pluginMap({{QStringLiteral("Sarpen.bpl"), fake::kComplete}})
                         : TMainForm::PluginMap{};
        TJanelaAddEditRede dialog(nullptr, c.editName, plugins);
        auto* ed = child<QLineEdit>(&dialog, "edDesc");
        // Shown rather than exec'd, so an error leaves the dialog open and its visibility can be
        // checked after the click.
        dialog.show();
        // An index of -1 clears any choice. In edit mode the combo is empty, so nothing can be
        // chosen.
        child<QComboBox>(&dialog, "cbInterface")->setCurrentIndex(c.choose);
        ed->setText(c.typed);
        click(&dialog, "btOk");
        if (c.error.isEmpty()) {
            EXPECT_TRUE(f.sink.messages.empty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), TJanelaPadrao::mrOk);
            EXPECT_EQ(dialog.Description(), c.typed);
        } else {
            EXPECT_EQ(errors(f.sink), std::vector<QString>{c.error});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(ed->text(), c.typed);
            EXPECT_EQ(child<QComboBox>(&dialog, "cbInterface")->currentIndex(), c.choose);
        }
    }
}

TEST(AddEditRede, EditModeShowsTheNameAndLocksTheInterfaceAndCancelCloses) {
    AppFixture f;
    const TMainForm::PluginMap plugins = pluginMap({{QStringLiteral("Sarpen.bpl"), fake::kComplete}});
    // A non-empty name puts the dialog in edit mode. The combo stays empty and disabled although a
    // plug-in is available, and the name fills the description field.
    TJanelaAddEditRede dialog(nullptr, u"Linha 1"_qs, plugins);
    auto* cb = child<QComboBox>(&dialog, "cbInterface");
    EXPECT_TRUE(dialog.EditMode());
    EXPECT_FALSE(cb->isEnabled());
    EXPECT_EQ(cb->count(), 0);
    EXPECT_EQ(child<QLineEdit>(&dialog, "edDesc")->text(), u"Linha 1"_qs);
    EXPECT_EQ(execWhile(dialog, [&] { click(&dialog, "btCancelar"); }), TJanelaPadrao::mrCancel);
    EXPECT_TRUE(f.sink.messages.empty());
}

TEST(EscolhaEquips, RowsOfTheCatalogueWithTheFileNameHidden) {
    TemplateFolder f;
    // Two identical rows that lead to different files, and a name holding "¿".
    f.add(QStringLiteral("b.eqp"), QStringLiteral("Controlador"), QStringLiteral("1,00"), 2);
    f.add(QStringLiteral("A.eqp"), QStringLiteral("Controlador"), QStringLiteral("1,00"), 1);
    f.add(QStringLiteral("c.eqp"), QStringLiteral("Sonda¿T"), QStringLiteral("2,10"), 3);
    TJanelaEscolhaEquips dialog;
    auto* list = child<QTreeWidget>(&dialog, "lboxEquips");
    EXPECT_EQ(rowTexts(list, 0), (QStringList{u"Controlador"_qs, u"Controlador"_qs, u"Sonda¿T"_qs}));
    EXPECT_EQ(rowTexts(list, 1), (QStringList{u"1,00"_qs, u"1,00"_qs, u"2,10"_qs}));
    EXPECT_EQ(list->headerItem()->text(0), u"Descrição"_qs);
    EXPECT_EQ(list->headerItem()->text(1), u"Firmware"_qs);
    // The first column is 150 px wide, so clicks at x = 20 land inside it.
    EXPECT_EQ(list->columnWidth(0), 150);
    // The third column is hidden. SelectedFileName answers from the chosen row and is empty while
    // none is selected.
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(dialog.SelectedFileName(), QString());

    struct Case {
        int row;
        bool doubleClick;
        QString file;
    };
    // The same dialog is run three times, and each case replaces the previous selection.
    const Case cases[] = {{0, false, u"A.eqp"_qs}, {1, true, u"b.eqp"_qs}, {2, false, u"c.eqp"_qs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(execWhile(dialog,
                            [&] {
                                QTreeWidgetItem* item = list->topLevelItem(c.row);
                                // The row is as wide as both columns; its start is in view.
                                const QPoint at(20, list->visualItemRect(item).center().y());
                                if (c.doubleClick) {
                                    // Qt's double click is a press, release and a second press.
                                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                                } else {
                                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                                    click(&dialog, "btOk");
                                }
                            }),
                  TJanelaPadrao::mrOk);
        EXPECT_EQ(dialog.SelectedFileName(), c.file);
    }
    EXPECT_TRUE(f.sink.messages.empty());
}

TEST(EscolhaEquips, NothingSelectedKeepsTheDialogOpen) {
    // With and without a row, OK with nothing selected raises exactly one error and keeps the
    // dialog open.
    for (const bool withTemplates : {false, true}) {
        SCOPED_TRACE(withTemplates);
        TemplateFolder f;
        if (withTemplates)
            f.add(QStringLiteral("a.eqp"), QStringLiteral("Controlador"), QStringLiteral("1,00"), 1);
        TJanelaEscolhaEquips dialog;
        auto* list = child<QTreeWidget>(&dialog, "lboxEquips");
        EXPECT_EQ(list->topLevelItemCount(), withTemplates ? 1 : 0);
        dialog.show();
        click(&dialog, "btOk");
        EXPECT_EQ(errors(f.sink), std::vector<QString>{kSelecioneEquip});
        EXPECT_TRUE(dialog.isVisible());
        // A double click below the rows selects nothing and does nothing.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 4));
        EXPECT_TRUE(dialog.isVisible());
        // Still one message: the empty double click raised none.
        EXPECT_EQ(f.sink.messages.size(), 1u);
        click(&dialog, "btCancelar");
        EXPECT_EQ(dialog.result(), TJanelaPadrao::mrCancel);
    }
}

TEST(DataHora, ShowsTheGivenDateAndTimeInFixedFormats) {
    struct Case {
        // The seconds' fraction is dropped, not rounded: 23:59:59.400 shows 23:59:59. Fields are
        // zero-padded, so 5 Jan 1999 at 7:03:09 gives 05/01/1999 and 07:03:09.
        platform::DateFields date;
        platform::TimeFields time;
        QString data, hora;
    };
    const Case cases[] = {
        {{2112, 12, 21}, {0, 0, 0, 0}, u"21/12/2112"_qs, u"00:00:00"_qs},
        {{2024, 2, 29}, {23, 59, 59, 400}, u"29/02/2024"_qs, u"23:59:59"_qs},
        {{1999, 1, 5}, {7, 3, 9, 0}, u"05/01/1999"_qs, u"07:03:09"_qs},
    };
    for (const auto& c : cases) {
        const auto value = platform::tryEncodeDateTime(c.date, c.time);
        // Stops the case if the fields cannot be encoded into a value.
        ASSERT_TRUE(value);
        TJanelaDataHora dialog(nullptr, *value);
        EXPECT_EQ(child<QLabel>(&dialog, "lbData")->text(), c.data);
        EXPECT_EQ(child<QLabel>(&dialog, "lbHora")->text(), c.hora);
    }
}

TEST(DataHora, AjustarIsOkAndCancelarIsCancel) {
    AppFixture f;
    TJanelaDataHora dialog(nullptr, 45000.25);
    // The OK button is labelled Ajustar and is the default button, so Return also gives mrOk.
    EXPECT_EQ(child<QPushButton>(&dialog, "btOk")->text(), u"Ajustar"_qs);
    EXPECT_TRUE(child<QPushButton>(&dialog, "btOk")->isDefault());
    // The same dialog is run again each time, so each run returns the answer of its own click.
    EXPECT_EQ(execWhile(dialog, [&] { click(&dialog, "btOk"); }), TJanelaPadrao::mrOk);
    EXPECT_EQ(execWhile(dialog, [&] { click(&dialog, "btCancelar"); }), TJanelaPadrao::mrCancel);
    EXPECT_EQ(execWhile(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); }), TJanelaPadrao::mrOk);
}

TEST(Replicar, QuantityStaysWithinItsRange) {
    TJanelaReplicar dialog;
    auto* spin = child<QSpinBox>(&dialog, "seQuantidade");
    EXPECT_EQ(spin->minimum(), 1);
    // The maximum is one below the largest int.
    EXPECT_EQ(spin->maximum(), 2147483646);
    EXPECT_EQ(dialog.Quantidade(), 1);
    EXPECT_FALSE(dialog.ConfigurarEnderecos());
    dialog.show();

    struct Case {
        QString typed;
        int value;
    };
    // Keys that would leave the range are refused as they are typed; a text that is no quantity
    // yet leaves the last good value.
    const Case cases[] = {{u"25"_qs, 25},
                          {u"2147483646"_qs, 2147483646},
                          {u"2147483647"_qs, 214748364},
                          {u"0"_qs, 214748364},
                          {u"-3"_qs, 3},
                          {u"x"_qs, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Selecting all makes the typed text replace the previous one.
        spin->selectAll();
        QTest::keyClicks(spin, c.typed);
        // Commits the text to the value without waiting for focus to leave.
        spin->interpretText();
        EXPECT_EQ(dialog.Quantidade(), c.value);
    }
    // The arrows stop at both ends.
    spin->setValue(2147483646);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(dialog.Quantidade(), 2147483646);
    spin->setValue(1);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(dialog.Quantidade(), 1);
}

TEST(Replicar, TickingShowsTheHintAtTheCheckBoxAndUntickingHidesIt) {
    TJanelaReplicar dialog;
    dialog.show();
    auto* cb = child<QCheckBox>(&dialog, "cbEnd");
    BalloonHint* hint = dialog.bhAviso();
    // The accessor must return the child named bhAviso.
    ASSERT_EQ(hint, dialog.findChild<BalloonHint*>(u"bhAviso"_qs));
    EXPECT_FALSE(hint->isVisible());

    QTest::mouseClick(cb, Qt::LeftButton);
    EXPECT_TRUE(dialog.ConfigurarEnderecos());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->Text(), kAvisoReplicar);
    EXPECT_EQ(hint->Header(), QString());
    // The balloon points at the check box's top-left corner in global coordinates.
    EXPECT_EQ(hint->Anchor(), cb->mapToGlobal(QPoint(0, 0)));
    EXPECT_LE(hint->FullGeometry().width(), BalloonHint::kMaxWidth);
    // Left of and above the check box.
    EXPECT_LE(hint->FullGeometry().bottom(), hint->Anchor().y());
    EXPECT_LT(hint->FullGeometry().left(), hint->Anchor().x());

    QTest::mouseClick(cb, Qt::LeftButton);
    EXPECT_FALSE(dialog.ConfigurarEnderecos());
    EXPECT_FALSE(hint->isVisible());

    // Ticked when the dialog closes: the dialog keeps the answer, the balloon goes with the dialog.
    QTest::keyClick(cb, Qt::Key_Space);
    EXPECT_TRUE(hint->isVisible());
    // Closing with OK keeps the ticked answer, and the balloon is hidden together with the dialog.
    click(&dialog, "btOk");
    EXPECT_EQ(dialog.result(), TJanelaPadrao::mrOk);
    EXPECT_TRUE(dialog.ConfigurarEnderecos());
    EXPECT_FALSE(hint->isVisible());
}

TEST(BalloonHintTest, RollsInAndHidesAfterItsDisplayTime) {
    QWidget owner;
    owner.show();
    // Owned by a shown widget so the balloon has a parent window.
    BalloonHint hint(&owner);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Shown long enough that a loaded machine still sees the roll-in end before the hint goes.
    hint.ActivateHint(screen.center(), u"Uma dica curta"_qs, u"Cabeçalho"_qs, 3000);
    ASSERT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.Header(), u"Cabeçalho"_qs);
    const QRect full = hint.FullGeometry();
    // At first narrower than its full size, because it rolls in.
    EXPECT_LT(hint.width(), full.width());
    // It grows from the side of the spot it points at.
    EXPECT_EQ(hint.geometry().right(), full.right());
    // Waits up to 60 s for the roll-in to reach full size, and then for the hint to hide after its
    // 3000 ms display time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint.geometry() == full; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.isVisible(); }, 60000));

    // Where there is no room left of and above the spot, it turns so that it stays on the screen.
    for (const QPoint anchor : {screen.topLeft() + QPoint(5, 5), screen.bottomRight() - QPoint(5, 5)}) {
        hint.ActivateHint(anchor, u"Uma dica um pouco mais longa, em duas ou três linhas"_qs, QString(),
                          15000);
        EXPECT_TRUE(screen.contains(hint.FullGeometry()));
        EXPECT_LE(hint.FullGeometry().width(), BalloonHint::kMaxWidth);
    }
    // CancelHint hides the balloon at once, well before its 15000 ms display time is over.
    hint.CancelHint();
    EXPECT_FALSE(hint.isVisible());
}
