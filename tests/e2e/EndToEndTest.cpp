// The whole program with its three real plug-ins, driven through its widgets and dialogs against
// simulated devices on a pty and on loopback sockets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/TMainForm.h"
#include "app/operations/OperationsRowModel.h"
#include "app/operations/TJanelaOperacoes.h"
#include "app/pages/TFrBacnetObj.h"
#include "app/search/TJanelaBuscaEquips.h"
#include "app/tree/RedesModel.h"
#include "app/widgets/DateTimePicker.h"
#include "app/widgets/SpinEdit.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/VarProgHoraria.h"
#include "model/Variavel.h"
#include "platform/HandOver.h"
#include "plugins/contract/Ipv4AddressEdit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/NetworkTestSupport.h"
#include "tests/app/WidgetTestSupport.h"
#include "tests/e2e/SimulatedLines.h"

namespace {

using e2e::Bytes;
using e2e::SimulatedLine;
using network_test::blockOf;
using network_test::click;
using network_test::runEnds;

const QString kTemplate = QStringLiteral("ExemploTodosOsTipos_v1.eqp");

// The groups of the example template, by tab.
enum Group { kIdentificacao, kOperacao, kCalendario };

// One setting edited through its editor, and the text the variable then holds.
struct Edit {
    Group group;
    int row;
    QString expected;
};

// Every type of the template, each with a value other than its default.
const Edit kEdits[] = {
    {kIdentificacao, 1, QStringLiteral("Casa de máquinas")},  // string
    {kIdentificacao, 2, QStringLiteral("167838211")},         // ip 10.1.2.3
    {kIdentificacao, 3, QStringLiteral("8388685")},           // bacnetobject: Analog Value 77
    {kIdentificacao, 4, QStringLiteral("4321")},              // senha
    {kOperacao, 0, QStringLiteral("2")},                      // lista
    {kOperacao, 2, QStringLiteral("120")},                    // unsigned
    {kOperacao, 3, QStringLiteral("-2.5")},                   // signed with a decimal
    {kOperacao, 4, QStringLiteral("24,5")},                   // float
    {kOperacao, 5, QStringLiteral("1000001")},                // bitstring
    {kCalendario, 0, QStringLiteral("14/3/2025")},            // date
    {kCalendario, 1, QStringLiteral("6:15")},                 // time
    {kCalendario, 2, QStringLiteral("19:45:30")},             // time with seconds
};

QString valueOf(const Equipamento& e, int group, int row) {
    QString text;
    e.GetGroup(static_cast<std::uint32_t>(group)).vars[static_cast<std::size_t>(row)]->GetValue(text);
    return text;
}

// A device's whole configuration as the project shows it, for comparing before and after a reopen.
QString describe(const TMainForm& form) {
    QString out;
    for (const auto& rede : form.Redes()) {
        out += QStringLiteral("rede %1 | %2 | %3 | settings ").arg(rede->nome, rede->desc, rede->dll);
        if (rede->configs)
            for (std::uint8_t b : rede->configs->Bytes())
                out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        out += u'\n';
        for (std::uint32_t i = 0; i < rede->equips->Count(); ++i) {
            const Equipamento& e = *rede->equips->Get(i);
            out += QStringLiteral("  equip %1 (%2) %3 | %4 | id %5 v %6 | ")
                       .arg(e.GetAddress())
                       .arg(e.addressText, e.name, e.location)
                       .arg(e.equipId)
                       .arg(e.dataVersion);
            for (std::uint8_t b : blockOf(e))
                out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
            out += u'\n';
        }
    }
    return out;
}

// The rows of the operations dialog: address text, status text and status colour.
struct OperationRow {
    QString address;
    QString status;
    QString colour;
};

std::vector<OperationRow> operationRows(QWidget* d) {
    std::vector<OperationRow> rows;
    auto* dialog = qobject_cast<TJanelaOperacoes*>(d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return rows;
    for (int i = 0; i < dialog->RowCount(); ++i) {
        const QModelIndex status = dialog->StatusLabelAt(i);
        rows.push_back({status.siblingAtColumn(OperationsRowModel::Address).data().toString(),
                        status.data().toString(), status.data(Qt::ForegroundRole).value<QColor>().name()});
    }
    return rows;
}

QString grabFolder() {
    return qEnvironmentVariable("RURI_GRAB_DIR");
}

// Saves a picture of the window, painted for the moment; on a real X server the whole screen too,
// with every window shown painted for it.
void grab(QWidget* window, const QString& name) {
    const QString folder = grabFolder();
    if (folder.isEmpty()) return;
    std::vector<QWidget*> painted;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->updatesEnabled()) painted.push_back(w);
    for (QWidget* w : painted) {
        w->setUpdatesEnabled(true);
        w->update();
    }
    // The X server shows a window's pixels only once its paint has gone out and come back.
    QTest::qWait(300);
    window->grab().save(QDir(folder).filePath(name));
    if (QGuiApplication::platformName() == u"xcb")
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(folder).filePath(QStringLiteral("screen.png")));
    for (QWidget* w : painted)
        w->setUpdatesEnabled(false);
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListaTemplatesGlobal::DestroyInstance();
        const QDir templates(QStringLiteral(RURI_TEMPLATE_DIR));
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        for (const QString& name : templates.entryList({QStringLiteral("*.eqp")}, QDir::Files))
            ASSERT_TRUE(
                QFile::copy(templates.filePath(name), app.path(QStringLiteral("Equipamentos/") + name)));
        app.writeRelease("1.13\n");

        // The devices start with the template's defaults.
        Equipamento defaults(kTemplate);
        ASSERT_TRUE(defaults.IsTemplateLoaded()) << defaults.GetLoadError().toStdString();
        defaults.UpdateCrc();
        const Bytes block = blockOf(defaults);
        auto rtu = std::make_unique<e2e::RtuLine>(block);
        network_test::installSarpen(app, rtu->SlavePath());
        for (const char* package : {"Tolvik.bpl", "Velnor.bpl"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/") + QLatin1String(package),
                                    app.path(QStringLiteral("Interfaces/") + QLatin1String(package))));
        lines.push_back(std::move(rtu));
        lines.push_back(std::make_unique<e2e::TcpLine>(block));
        lines.push_back(std::make_unique<e2e::BacnetLine>(block));
        projectPath = app.path(QStringLiteral("projeto.pjc"));
    }

    void TearDown() override {
        form.reset();
        ListaTemplatesGlobal::DestroyInstance();
    }

    void makeForm() {
        MainFormSetup setup = app.setup();
        setup.updaterFactory = {};
        setup.chooseFile = [this](QWidget*, const FileDialogRequest& request) {
            fileDialogs.push_back(request.objectName);
            return projectPath;
        };
        form = std::make_unique<TMainForm>(std::move(setup));
        // Never painted but for a picture: Qt paints large windows with helper threads whose
        // hand-overs the thread checker cannot see.
        form->setUpdatesEnabled(false);
        form->resize(1100, 640);
        form->show();
        activate();
    }

    // On a real X server without a window manager only the window's own request takes the focus.
    void activate() {
        if (form->isActiveWindow()) return;
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void press(const char* name) { child<QPushButton>(form.get(), name)->click(); }
    void trigger(const char* name) { child<QAction>(form.get(), name)->trigger(); }
    QModelIndex redeNode(int rede) const { return form->Model()->index(rede, 0); }
    QModelIndex equipNode(int rede, int equip) const {
        return form->Model()->index(equip, 0, redeNode(rede));
    }
    void focus(const QModelIndex& node) { form->Tree()->setCurrentIndex(node); }
    Rede& rede(int i) const { return *form->Redes()[static_cast<std::size_t>(i)]; }
    Equipamento& equip(int r, int e) const { return *rede(r).equips->Get(static_cast<std::uint32_t>(e)); }

    std::vector<QString> errors() const {
        std::vector<QString> out;
        for (const auto& m : app.sink.messages)
            if (m.kind == RecordingSink::Message::Error) out.push_back(m.text);
        return out;
    }

    // Adds the network of line i through the add-network dialog, gives it its settings through the
    // plug-in's dialog and connects it.
    void addNetwork(int i) {
        SimulatedLine& line = *lines[static_cast<std::size_t>(i)];
        {
            ModalScript script({[&](QWidget* d) {
                auto* kinds = child<QComboBox>(d, "cbInterface");
                kinds->setCurrentIndex(kinds->findText(line.Description()));
                child<QLineEdit>(d, "edDesc")->setText(QStringLiteral("Rede %1").arg(line.Description()));
                click(d, "btOk");
            }});
            press("btAddRede");
        }
        ASSERT_EQ(form->Redes().size(), static_cast<std::size_t>(i) + 1);
        ASSERT_EQ(rede(i).dll, line.Package());
        focus(redeNode(i));
        for (int attempt = 0; attempt < 20; ++attempt) {
            {
                ModalScript script({[&](QWidget* d) {
                    line.Configure(d);
                    click(d, "btnSalvar");
                }});
                trigger("miConfigRede");
            }
            trigger("miConectar");
            if (rede(i).iface->IsOpen() || !line.Move()) break;
            app.sink.messages.clear();
        }
        ASSERT_TRUE(rede(i).iface->IsOpen()) << rede(i).iface->lastError.get().toStdString();
    }

    // Searches network i and imports every device found.
    void searchAndImport(int i) {
        const auto expected = static_cast<int>(lines[static_cast<std::size_t>(i)]->Addresses().size());
        focus(redeNode(i));
        ModalScript script({[&](QWidget* d) {
                                auto* dialog = qobject_cast<TJanelaBuscaEquips*>(d);
                                ASSERT_NE(dialog, nullptr);
                                platform::waitServing([&] {
                                    if (dialog->RowCount() < expected) return false;
                                    for (int row = 0; row < dialog->RowCount(); ++row)
                                        if (!dialog->IsIdentified(row)) return false;
                                    return true;
                                });
                                // Beyond these, only silence: no need to wait for the search's end.
                                if (child<QPushButton>(d, "btParar")->isEnabled()) click(d, "btParar");
                                EXPECT_EQ(dialog->RowCount(), expected);
                                for (int row = 0; row < dialog->RowCount(); ++row) {
                                    EXPECT_EQ(dialog->RowStatus(row), u"n"_qs) << row;
                                    EXPECT_EQ(dialog->RowText(row, TJanelaBuscaEquips::kNome),
                                              u"Controlador de exemplo"_qs);
                                }
                                click(d, "btSelecao");
                                click(d, "btOk");
                            },
                            runEnds()});
        trigger("miProcurar");
    }

    // A project of the three networks, each with its devices imported.
    void buildProject() {
        makeForm();
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            SCOPED_TRACE(lines[static_cast<std::size_t>(i)]->Description().toStdString());
            addNetwork(i);
            if (HasFatalFailure()) return;
            searchAndImport(i);
            // In the order the devices answered.
            std::vector<int> found;
            for (std::uint32_t k = 0; k < rede(i).equips->Count(); ++k) {
                const Equipamento& e = equip(i, static_cast<int>(k));
                found.push_back(e.GetAddress());
                EXPECT_EQ(e.name, u"Controlador de exemplo"_qs);
                EXPECT_EQ(e.location, QStringLiteral("Unidade %1").arg(e.GetAddress()));
                EXPECT_EQ(blockOf(e), lines[static_cast<std::size_t>(i)]->Block(e.GetAddress()));
                EXPECT_FALSE(e.modified);
            }
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, lines[static_cast<std::size_t>(i)]->Addresses());
        }
        EXPECT_TRUE(form->ProjectModified());
    }

    // The page of a group of the shown equipment, its tab chosen.
    QWidget* page(Group group) {
        child<QTabBar>(form.get(), "tbEquip")->setCurrentIndex(group);
        auto* stack = child<QStackedWidget>(form.get(), "pcEquip");
        return static_cast<QScrollArea*>(stack->widget(group))->widget();
    }
    template <class W>
    W* editor(Group group, int row) {
        return child<W>(page(group), QStringLiteral("editor%1").arg(row));
    }

    // Gives the editor the focus, lets `edit` change it, then moves the focus to the tree, which
    // commits it.
    void editAndLeave(QWidget* w, const std::function<void()>& edit) {
        // A dialog shown meanwhile took the activation, and focus moves only in the active window.
        activate();
        w->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
        edit();
        form->Tree()->setFocus(Qt::MouseFocusReason);
    }
    void typeInto(Group group, int row, const QString& text) {
        auto* edit = editor<QLineEdit>(group, row);
        editAndLeave(edit, [&] {
            edit->selectAll();
            edit->insert(text);
        });
    }

    // Edits every setting of kEdits on the focused equipment through its editor.
    void editEverything() {
        typeInto(kIdentificacao, 1, QStringLiteral("Casa de máquinas"));
        // The address key by key, as typed: the point moves on to the next octet.
        auto* ip = editor<Ipv4AddressEdit>(kIdentificacao, 2);
        editAndLeave(ip, [&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            for (const QChar c : QStringLiteral("10.1.2.3"))
                QTest::keyClicks(QApplication::focusWidget(), QString(c));
        });
        auto* object = page(kIdentificacao)->findChild<TFrBacnetObj*>();
        object->comboObject()->setCurrentIndex(object->IndexOfType(2));
        auto* instance = object->editInstance()->findChild<QLineEdit*>();
        editAndLeave(object->editInstance(), [&] {
            instance->selectAll();
            instance->insert(QStringLiteral("77"));
        });
        typeInto(kIdentificacao, 4, QStringLiteral("4321"));

        auto* modo = editor<QComboBox>(kOperacao, 0);
        modo->setCurrentIndex(2);
        emit modo->activated(2);
        typeInto(kOperacao, 2, QStringLiteral("120"));
        typeInto(kOperacao, 3, QStringLiteral("-2,5"));
        typeInto(kOperacao, 4, QStringLiteral("24,5"));
        {
            // Monday and Sunday only.
            ModalScript script({[](QWidget* d) {
                for (int bit = 0; bit < 7; ++bit)
                    child<QCheckBox>(d, QStringLiteral("bit%1").arg(bit))->setChecked(bit == 0 || bit == 6);
                click(d, "btOk");
            }});
            editor<QPushButton>(kOperacao, 5)->click();
        }

        auto* date = editor<DateTimePicker>(kCalendario, 0);
        editAndLeave(date, [&] { date->SetDate({2025, 3, 14}); });
        auto* on = editor<DateTimePicker>(kCalendario, 1);
        editAndLeave(on, [&] { on->SetTime({6, 15, 0, 0}); });
        auto* off = editor<DateTimePicker>(kCalendario, 2);
        editAndLeave(off, [&] { off->SetTime({19, 45, 30, 0}); });
        {
            ModalScript script({[](QWidget* d) {
                child<QCheckBox>(d, QStringLiteral("Seg0"))->setChecked(true);
                child<QCheckBox>(d, QStringLiteral("Sex0"))->setChecked(true);
                child<DateTimePicker>(d, QStringLiteral("Inicio0"))->SetTime({8, 0, 0, 0});
                child<DateTimePicker>(d, QStringLiteral("Fim0"))->SetTime({17, 30, 0, 0});
                click(d, "btOk");
            }});
            editor<QPushButton>(kCalendario, 3)->click();
        }
    }

    // The equipment of a reopened project: the same networks, settings, equipment and blocks.
    void reopenAndCompare(const QString& saved) {
        form.reset();
        makeForm();
        press("btAbrir");
        EXPECT_EQ(describe(*form), saved);
        EXPECT_EQ(form->ProjectFile(), projectPath);
        EXPECT_FALSE(form->ProjectModified());
    }

    AppFixture app;
    std::vector<std::unique_ptr<SimulatedLine>> lines;
    std::unique_ptr<TMainForm> form;
    QString projectPath;
    std::vector<QString> fileDialogs;
};

}  // namespace

// A project over the three interfaces: searched, imported, edited in every type, written, read
// back, clocks set, saved and reopened as it was.
TEST_F(EndToEndTest, AProjectOverTheThreeInterfacesIsEditedWrittenReadBackAndReopened) {
    buildProject();
    if (HasFatalFailure()) return;
    focus(equipNode(0, 0));
    grab(form.get(), QStringLiteral("MainWindowImported.png"));

    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        SimulatedLine& line = *lines[static_cast<std::size_t>(i)];
        SCOPED_TRACE(line.Description().toStdString());
        const std::vector<int> addresses = {equip(i, 0).GetAddress(), equip(i, 1).GetAddress()};

        // Every type edited on the first equipment: bold, the project marked.
        focus(equipNode(i, 0));
        editEverything();
        Equipamento& first = equip(i, 0);
        for (const Edit& edit : kEdits)
            EXPECT_EQ(valueOf(first, edit.group, edit.row), edit.expected) << edit.group << "/" << edit.row;
        // The schedule has no text: its first period, Monday and Friday from 08:00 to 17:30.
        auto* schedule = static_cast<Var::VarProgHoraria*>(first.GetGroup(kCalendario).vars[3]);
        const Var::VarProgHoraria::Periodo& period = *schedule->GetPeriod(0);
        EXPECT_EQ(period.dias, 0x11);
        EXPECT_EQ(period.horaInicio, 8);
        EXPECT_EQ(period.minutoInicio, 0);
        EXPECT_EQ(period.horaFim, 17);
        EXPECT_EQ(period.minutoFim, 30);
        EXPECT_TRUE(first.modified);
        EXPECT_TRUE(form->Model()->data(equipNode(i, 0), Qt::FontRole).value<QFont>().bold());

        // Written: each device holds what the model holds.
        focus(redeNode(i));
        {
            ModalScript script({[](QWidget* d) {
                platform::waitServing([d] { return child<QPushButton>(d, "btOk")->isEnabled(); });
                for (const OperationRow& row : operationRows(d)) {
                    EXPECT_EQ(row.status, u"Concluído"_qs) << row.address.toStdString();
                    EXPECT_EQ(row.colour, u"#008000"_qs);
                }
                click(d, "btOk");
            }});
            trigger("miEscreverRede");
        }
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            EXPECT_EQ(line.Block(addresses[k]), blockOf(equip(i, static_cast<int>(k))));
            EXPECT_FALSE(equip(i, static_cast<int>(k)).modified);
        }

        // The device changed behind the program: a read brings its values into model and pages.
        Equipamento device(kTemplate);
        device.GetGroup(kIdentificacao).vars[1]->SetValue(QStringLiteral("Sala do simulador"));
        device.GetGroup(kOperacao).vars[2]->SetValue(QStringLiteral("321"));
        device.GetGroup(kCalendario).vars[1]->SetValue(QStringLiteral("05:45"));
        device.UpdateCrc();
        line.SetBlock(addresses[0], blockOf(device));
        focus(redeNode(i));
        {
            ModalScript script({runEnds()});
            trigger("miLerRede");
        }
        EXPECT_EQ(blockOf(equip(i, 0)), blockOf(device));
        focus(equipNode(i, 0));
        EXPECT_EQ(editor<QLineEdit>(kIdentificacao, 1)->text(), u"Sala do simulador"_qs);
        EXPECT_EQ(editor<QLineEdit>(kOperacao, 2)->text(), u"321"_qs);
        EXPECT_EQ(editor<DateTimePicker>(kCalendario, 1)->text(), u"05:45"_qs);
        // The other device still holds the first round's values.
        EXPECT_EQ(blockOf(equip(i, 1)), line.Block(addresses[1]));

        // One clock through the date-time dialog, which shows the device's own.
        const int year = QDate::currentDate().year();
        {
            ModalScript script({[](QWidget* d) {
                EXPECT_EQ(child<QLabel>(d, "lbData")->text(), u"05/12/2024"_qs);
                EXPECT_TRUE(child<QLabel>(d, "lbHora")->text().startsWith(u"14:30"_qs));
                click(d, "btOk");
            }});
            trigger("miRelogioEquip");
        }
        platform::waitServing([&] { return line.ClockYear(addresses[0]) == year; });
        ASSERT_FALSE(app.sink.messages.empty());
        EXPECT_EQ(app.sink.messages.back().text, u"Data/hora ajustadas com sucesso!"_qs);

        // Every clock of the network.
        for (int a : addresses)
            line.ResetClock(a);
        focus(redeNode(i));
        {
            ModalScript script({runEnds()});
            trigger("miRelogioRede");
        }
        for (int a : addresses)
            platform::waitServing([&] { return line.ClockYear(a) == year; });
    }
    EXPECT_EQ(errors(), std::vector<QString>{});

    // Saved, closed without a question, reopened as it was.
    press("btSalvarComo");
    EXPECT_FALSE(form->ProjectModified());
    EXPECT_TRUE(QFile::exists(projectPath));
    const QString saved = describe(*form);
    const std::size_t questions = app.sink.messages.size();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(app.sink.messages.size(), questions);
    reopenAndCompare(saved);
    EXPECT_EQ(fileDialogs, (std::vector<QString>{u"saveDlg"_qs, u"openDlg"_qs}));
    EXPECT_EQ(errors(), std::vector<QString>{});
}

// A device that goes silent in the middle of a write fails alone, and nothing edited is lost.
TEST_F(EndToEndTest, ADeviceSilentInTheMiddleOfAWriteFailsAloneAndKeepsItsEdits) {
    buildProject();
    if (HasFatalFailure()) return;
    std::vector<Bytes> kept;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        SimulatedLine& line = *lines[static_cast<std::size_t>(i)];
        SCOPED_TRACE(line.Description().toStdString());
        const std::vector<int> addresses = {equip(i, 0).GetAddress(), equip(i, 1).GetAddress()};
        const Bytes deviceBefore = line.Block(addresses[1]);

        for (int k : {0, 1}) {
            focus(equipNode(i, k));
            typeInto(kOperacao, 2, QString::number(77 + k));
        }
        const Bytes edited = blockOf(equip(i, 1));
        line.SilenceBlockWrites(addresses[1]);
        focus(redeNode(i));
        {
            ModalScript script({[&](QWidget* d) {
                platform::waitServing([d] { return child<QPushButton>(d, "btOk")->isEnabled(); });
                const std::vector<OperationRow> rows = operationRows(d);
                ASSERT_EQ(rows.size(), 2u);
                EXPECT_EQ(rows[0].address, equip(i, 0).addressText);
                EXPECT_EQ(rows[0].status, u"Concluído"_qs);
                EXPECT_EQ(rows[0].colour, u"#008000"_qs);
                EXPECT_EQ(rows[1].address, equip(i, 1).addressText);
                EXPECT_EQ(rows[1].status, u"Timeout ao escrever dados"_qs);
                EXPECT_EQ(rows[1].colour, u"#ff0000"_qs);
                grab(d, QStringLiteral("OperationsFailed%1.png").arg(i));
                click(d, "btOk");
            }});
            trigger("miEscreverModificadosRede");
        }
        // The one that answered is written; the silent one keeps its edit, bold, for another try.
        EXPECT_FALSE(equip(i, 0).modified);
        EXPECT_EQ(line.Block(addresses[0]), blockOf(equip(i, 0)));
        Equipamento& silent = equip(i, 1);
        EXPECT_TRUE(silent.modified);
        EXPECT_FALSE(silent.commOk);
        EXPECT_TRUE(form->Model()->data(equipNode(i, 1), Qt::FontRole).value<QFont>().bold());
        // Only the check field, which the write computes first, may differ from the edit.
        const Bytes now = blockOf(silent);
        EXPECT_EQ(Bytes(now.begin() + 2, now.end()), Bytes(edited.begin() + 2, edited.end()));
        EXPECT_EQ(valueOf(silent, kOperacao, 2), u"78"_qs);
        if (!line.TakesSilencedWrite()) {
            EXPECT_EQ(line.Block(addresses[1]), deviceBefore);
        }
        kept.push_back(now);
    }
    EXPECT_TRUE(form->ProjectModified());
    EXPECT_EQ(errors(), std::vector<QString>{});

    // Saved and reopened, the edits are there; leaving asks about the unwritten equipment.
    press("btSalvarComo");
    const QString saved = describe(*form);
    app.sink.answers.push_back(platform::Answer::Yes);
    EXPECT_TRUE(form->close());
    ASSERT_FALSE(app.sink.messages.empty());
    EXPECT_EQ(app.sink.messages.back().kind, RecordingSink::Message::Question);
    reopenAndCompare(saved);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        EXPECT_EQ(blockOf(equip(i, 1)), kept[static_cast<std::size_t>(i)]);
        EXPECT_EQ(valueOf(equip(i, 0), kOperacao, 2), u"77"_qs);
        EXPECT_EQ(valueOf(equip(i, 1), kOperacao, 2), u"78"_qs);
    }
    EXPECT_EQ(errors(), std::vector<QString>{});
}
