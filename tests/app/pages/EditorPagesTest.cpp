#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "app/TMainForm.h"
#include "app/pages/EquipPages.h"
#include "app/pages/TFrBacnetObj.h"
#include "app/tree/RedesModel.h"
#include "app/widgets/DateTimePicker.h"
#include "app/widgets/SpinEdit.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/ObjetoDados.h"
#include "model/VarDate.h"
#include "model/Variavel.h"
#include "platform/ExceptionDisplay.h"
#include "platform/MessageSink.h"
#include "plugins/contract/Ipv4AddressEdit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/WidgetTestSupport.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBlockSize = 64;

// Every kind of editor: group "Geral" holds one variable of each type, group "Outros" the
// variants of dates and times.
const char* const kAllTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Controlador X" id_equip="7" firmware="1" v_dados="1" tam_bloco="64">
<var default="0" storage_size="2" offset="0"/>
<listas><lista id="1"><item descricao="A" valor="1"/><item descricao="B" valor="2"/><item descricao="B de novo" valor="2"/></lista></listas>
<grupos>
<grupo descricao="Geral">
<v tipo="unsigned" descricao="Ajuste" default="5" unidade="s" info="Tempo de espera" storage_size="1" min="0" max="200" decimais="0" offset="2"/>
<v tipo="signed" descricao="Correção" default="-3" unidade="" info="" storage_size="1" min="-10" max="10" decimais="0" offset="3"/>
<v tipo="float" descricao="Ganho" default="1,5" unidade="" info="" min="0" max="100" decimais="1" offset="4"/>
<v tipo="string" descricao="Nome" default="ab" unidade="" info="" max_size="8" fixed="true" offset="8"/>
<v tipo="lista" descricao="Modo" default="2" unidade="" info="" storage_size="1" lista_id="1" offset="16"/>
<v tipo="date" descricao="Feriado" default="0" unidade="" info="" zero="true" ano="false" offset="17"/>
<v tipo="time" descricao="Hora" default="08:30" unidade="" info="" segundos="false" offset="20"/>
<v tipo="proghoraria" descricao="Agenda" default="" unidade="" info="" num_periodos="2" offset="24"/>
<v tipo="ip" descricao="IP" default="3232235521" unidade="" info="" zero="false" offset="40"/>
<v tipo="bitstring" descricao="Saídas" default="00000000" unidade="" info="" storage_size="1" num_bits="8" offset="44"/>
<v tipo="separador" descricao="Rede" default="" unidade="" info="" offset="0"/>
<v tipo="bacnetobject" descricao="Objeto" default="8388608" info="" offset="45"/>
<v tipo="senha" descricao="Senha" default="0" unidade="" info="" storage_size="2" min="0" max="9999" decimais="0" offset="49"/>
</grupo>
<grupo descricao="Outros">
<v tipo="date" descricao="Início" default="01/02/2020" unidade="" info="" zero="false" ano="true" offset="52"/>
<v tipo="time" descricao="Fim" default="10:00:00" unidade="" info="" segundos="true" offset="56"/>
</grupo>
</grupos>
</equipamento>
)";

// An address that is the first editor of the second page and may not be 0.0.0.0.
const char* const kAddressSecond = R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Controlador IP" id_equip="9" firmware="1" v_dados="1" tam_bloco="16">
<var default="0" storage_size="2" offset="0"/>
<grupos>
<grupo descricao="Geral">
<v tipo="unsigned" descricao="Ajuste" default="5" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="2"/>
</grupo>
<grupo descricao="Rede">
<v tipo="ip" descricao="IP" default="192.168.0.1" unidade="" info="" zero="false" offset="4"/>
<v tipo="time" descricao="Hora de ligar" default="07:30" unidade="" info="" segundos="false" offset="8"/>
</grupo>
</grupos>
</equipamento>
)";

enum Row {
    kAjuste,
    kCorrecao,
    kGanho,
    kNome,
    kModo,
    kFeriado,
    kHora,
    kAgenda,
    kIp,
    kSaidas,
    kRede,
    kObjeto,
    kSenha
};

// Presses a button of a dialog.
ModalScript::Step press(const char* button) {
    return [button](QWidget* d) { child<QPushButton>(d, QString::fromLatin1(button))->click(); };
}

// A window with what the pages live in, and the pages of one equipment of the template above.
class EditorPagesTest : public ::testing::Test {
public:
    void SetUp() override {
        ListaTemplatesGlobal::DestroyInstance();
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        app.writeFile(QStringLiteral("Equipamentos/x.eqp"), kAllTypes);
        equip = std::make_unique<Equipamento>(QStringLiteral("x.eqp"));
        ASSERT_TRUE(equip->IsTemplateLoaded()) << equip->GetLoadError().toStdString();
        auto* layout = new QVBoxLayout(&window);
        sink = new QLabel(QStringLiteral("Equipamento"), &window);
        elsewhere = new QLineEdit(&window);
        tabs = new QTabBar(&window);
        stack = new QStackedWidget(&window);
        for (QWidget* w : {static_cast<QWidget*>(sink), static_cast<QWidget*>(elsewhere),
                           static_cast<QWidget*>(tabs), static_cast<QWidget*>(stack)})
            layout->addWidget(w);
        window.resize(760, 260);
        // Never painted: Qt paints large windows with helper threads whose hand-overs the thread
        // checker cannot see.
        window.setUpdatesEnabled(false);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override {
        pages.reset();
        equip.reset();
        ListaTemplatesGlobal::DestroyInstance();
    }

    void build() {
        pages = std::make_unique<EquipPages>(tabs, stack, sink, &window);
        QObject::connect(pages.get(), &EquipPages::modified, [this] { ++modified; });
        pages->BuildPages(*equip);
    }

    QWidget* page(int index) const { return static_cast<QScrollArea*>(stack->widget(index))->widget(); }
    template <class W>
    W* editor(int row, int group = 0) const {
        return child<W>(page(group), QStringLiteral("editor%1").arg(row));
    }
    Var::Variavel* variable(int row, int group = 0) const { return equip->GetGroup(group).vars[row]; }

    Bytes block() const {
        const auto chunk = equip->GetDataChunk(0, kBlockSize);
        return Bytes(chunk.get(), chunk.get() + kBlockSize);
    }
    std::vector<QString> errors() const {
        std::vector<QString> texts;
        for (const auto& m : app.sink.messages)
            texts.push_back(m.text);
        return texts;
    }

    // Gives the editor the focus, lets `edit` change it, then moves the focus away.
    void editAndLeave(QWidget* w, const std::function<void()>& edit = {}) {
        w->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(w->hasFocus());
        if (edit) edit();
        elsewhere->setFocus(Qt::MouseFocusReason);
    }

    // Key by key into whatever has the focus, as the keyboard does.
    static void typeIntoFocus(const QString& text) {
        for (const QChar c : text)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    // Where a click puts the caret before the character at `pos` of a line edit.
    static QPoint caretPoint(QLineEdit* line, int pos) {
        const int y = line->height() / 2;
        int first = -1;
        int last = -1;
        for (int x = 0; x < line->width(); ++x) {
            if (line->cursorPositionAt(QPoint(x, y)) != pos) continue;
            if (first < 0) first = x;
            last = x;
        }
        EXPECT_GE(first, 0) << "no place for the caret at " << pos;
        return {(first + last) / 2, y};
    }
    // Qt hides a tip after a short delay; waits for it, generously.
    static void hideTip() {
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));
    }
    // A picture of the page around an editor, with the tip shown beside it if any, for a look by
    // eye when RURI_GRAB_DIR names a folder.
    void grab(QWidget* editor, const QString& name) {
        const QString folder = qEnvironmentVariable("RURI_GRAB_DIR");
        if (folder.isEmpty()) return;
        static_cast<QScrollArea*>(stack->currentWidget())->ensureWidgetVisible(editor);
        window.setUpdatesEnabled(true);
        QPixmap picture = window.grab();
        // The tip is a window of its own: drawn where it stands.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() != u"qtooltip_label" || !top->isVisible()) continue;
            const QPoint at = top->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint());
            QPixmap both(picture.width(), std::max(picture.height(), at.y() + top->height()));
            both.fill(Qt::white);
            QPainter painter(&both);
            painter.drawPixmap(0, 0, picture);
            painter.drawPixmap(at, top->grab());
            painter.end();
            picture = both;
        }
        picture.save(QDir(folder).filePath(name));
        window.setUpdatesEnabled(false);
    }

    AppFixture app;
    std::vector<QString> shown;
    platform::ExceptionDisplayOverride display{[this](const QString& text) { shown.push_back(text); }};
    std::unique_ptr<Equipamento> equip;
    QWidget window;
    QLabel* sink = nullptr;
    QLineEdit* elsewhere = nullptr;
    QTabBar* tabs = nullptr;
    QStackedWidget* stack = nullptr;
    std::unique_ptr<EquipPages> pages;
    int modified = 0;
};

TEST_F(EditorPagesTest, EachTypeGetsItsEditorShowingItsValueWithoutWritingAnything) {
    const Bytes before = block();
    build();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), u"Geral");
    EXPECT_EQ(tabs->tabText(1), u"Outros");
    EXPECT_EQ(stack->currentIndex(), 0);

    struct Case {
        int row;
        const char* kind;  // the editor's class; empty for no editor
        QString text;
    };
    const Case cases[] = {
        {kAjuste, "QLineEdit", QStringLiteral("5")},
        {kCorrecao, "QLineEdit", QStringLiteral("-3")},
        {kGanho, "QLineEdit", QStringLiteral("1,5")},
        {kNome, "QLineEdit", QStringLiteral("ab")},         // the fixed field's padding is not shown
        {kModo, "QComboBox", QStringLiteral("B de novo")},  // the last item of that value
        {kFeriado, "DateTimePicker", QStringLiteral("00/00")},
        {kHora, "DateTimePicker", QStringLiteral("08:30")},
        {kAgenda, "QPushButton", QStringLiteral("Configurar...")},
        {kIp, "Ipv4AddressEdit", QStringLiteral("192.168.0.1")},
        {kSaidas, "QPushButton", QStringLiteral("Configurar...")},
        {kRede, "", {}},
        {kObjeto, "TFrBacnetObj", {}},
        {kSenha, "QLineEdit", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const int y = 27 + 27 * c.row;
        QWidget* w = page(0)->findChild<QWidget*>(QStringLiteral("editor%1").arg(c.row));
        if (c.row == kObjeto) w = page(0)->findChild<TFrBacnetObj*>();
        if (!*c.kind) {
            EXPECT_EQ(w, nullptr);
            continue;
        }
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.kind);
        EXPECT_EQ(w->pos(), QPoint(300, y - 2));
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text();
        if (auto* ip = qobject_cast<Ipv4AddressEdit*>(w)) text = ip->text();
        if (auto* combo = qobject_cast<QComboBox*>(w)) text = combo->currentText();
        if (auto* picker = qobject_cast<QDateTimeEdit*>(w)) text = picker->text();
        if (auto* button = qobject_cast<QPushButton*>(w)) text = button->text();
        // Without a text given, the edit shows the variable's own text.
        QString own;
        if (c.text.isNull() && qobject_cast<QLineEdit*>(w)) variable(c.row)->GetValue(own);
        EXPECT_EQ(text, c.text.isNull() ? own : c.text);
        // Labels: description, unit and info at their columns.
        auto* desc = child<QLabel>(page(0), QStringLiteral("lbDesc%1").arg(c.row));
        EXPECT_EQ(desc->pos(), QPoint(64, y));
        EXPECT_EQ(child<QLabel>(page(0), QStringLiteral("lbUnit%1").arg(c.row))->x(), 425);
        auto* info = child<QLabel>(page(0), QStringLiteral("lbInfo%1").arg(c.row));
        EXPECT_TRUE(info->font().italic());
        // At its column, or past an editor wider than the column, never under it.
        EXPECT_EQ(info->x(), std::max(465, w->geometry().right() + 8));
    }
    EXPECT_EQ(editor<QLineEdit>(kNome)->maxLength(), 8);
    EXPECT_EQ(child<QLabel>(page(0), QStringLiteral("lbUnit0"))->text(), u"s");
    EXPECT_EQ(child<QLabel>(page(0), QStringLiteral("lbInfo0"))->text(), u"Tempo de espera");
    // The separator: a bold description further left over a line 610 wide.
    auto* sepLabel = child<QLabel>(page(0), QStringLiteral("lbDesc%1").arg(kRede));
    EXPECT_EQ(sepLabel->x(), 32);
    EXPECT_TRUE(sepLabel->font().bold());
    EXPECT_EQ(child<QFrame>(page(0), QStringLiteral("separator%1").arg(kRede))->width(), 610);
    // The second page is made when its tab is first chosen.
    EXPECT_EQ(qobject_cast<QScrollArea*>(stack->widget(1)), nullptr);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(stack->currentWidget()->objectName(), u"sbPage1");
    // Day and month only without a year; the year and seconds where the variable has them.
    EXPECT_EQ(editor<QDateTimeEdit>(0, 1)->text(), u"01/02/2020");
    EXPECT_EQ(editor<QDateTimeEdit>(1, 1)->text(), u"10:00:00");

    EXPECT_EQ(block(), before);
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(errors().empty());

    // A picture of both pages on request, to look at.
    if (const QString dir = qEnvironmentVariable("RURI_GRAB_DIR"); !dir.isEmpty()) {
        window.setUpdatesEnabled(true);
        window.resize(900, 480);
        for (int i = 0; i < 2; ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            window.grab().save(QStringLiteral("%1/EditorPage%2.png").arg(dir).arg(i));
        }
    }
}

TEST_F(EditorPagesTest, LeavingAnEditCommitsItsTextOrPutsTheOldOneBack) {
    build();
    auto* ajuste = editor<QLineEdit>(kAjuste);

    // Unchanged: only the colour, from IsDefault.
    editAndLeave(ajuste);
    EXPECT_EQ(ajuste->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(modified, 0);

    // Refused: the variable's message, the old text back, nothing marked.
    const Bytes before = block();
    editAndLeave(ajuste, [&] { ajuste->setText(QStringLiteral("500")); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(ajuste->text(), u"5");
    EXPECT_EQ(block(), before);
    EXPECT_EQ(modified, 0);

    // Accepted: written, marked once, red because it is no longer the default.
    editAndLeave(ajuste, [&] { QTest::keyClicks(ajuste, QStringLiteral("7")); });
    EXPECT_EQ(block()[2], 57);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(ajuste->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(EditorPagesTest, EditorsOfEveryKindWriteTheBlockAsTheyAreLeft) {
    build();
    // The address: four octets, the first the most significant byte.
    auto* ip = editor<Ipv4AddressEdit>(kIp);
    editAndLeave(ip, [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        typeIntoFocus(QStringLiteral("10.1.2.3"));
    });
    EXPECT_EQ((Bytes{block()[40], block()[41], block()[42], block()[43]}), (Bytes{10, 1, 2, 3}));

    // A time of hours and minutes.
    auto* hora = editor<DateTimePicker>(kHora);
    editAndLeave(hora, [&] { hora->SetTime({17, 45, 0, 0}); });
    EXPECT_EQ((Bytes{block()[20], block()[21]}), (Bytes{17, 45}));

    // A date that may be empty: a date, then Delete empties it again.
    auto* feriado = editor<DateTimePicker>(kFeriado);
    editAndLeave(feriado, [&] { feriado->SetDate({2026, 12, 25}); });
    EXPECT_EQ((Bytes{block()[17], block()[18]}), (Bytes{25, 12}));
    editAndLeave(feriado, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete); });
    EXPECT_EQ(feriado->text(), u"00/00");
    EXPECT_EQ((Bytes{block()[17], block()[18]}), (Bytes{0, 0}));

    // A list commits as soon as the user chooses.
    auto* modo = editor<QComboBox>(kModo);
    modo->setCurrentIndex(0);
    emit modo->activated(0);
    EXPECT_EQ(block()[16], 1);

    EXPECT_EQ(modified, 5);
    EXPECT_TRUE(shown.empty());
}

// Whatever is typed into the address, leaving it writes the address it shows: four octets of
// 0..255, the first the most significant byte; what the user sees is what goes to the device.
TEST_F(EditorPagesTest, TheAddressWritesWhatItShows) {
    // The editor's own texts, whatever it is made of.
    const auto shownText = [](QWidget* w) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
        QStringList parts;
        for (const QLineEdit* part : w->findChildren<QLineEdit*>())
            parts << part->text();
        return parts.join(u'.');
    };
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"300.1.1.1", "30.1.1.1"},
        {"10.20.30", "10.20.30.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        variable(kIp)->SetValue(QStringLiteral("192.168.0.1"));
        build();
        modified = 0;
        auto* ip = page(0)->findChild<QWidget*>(QStringLiteral("editor%1").arg(kIp));
        ASSERT_NE(ip, nullptr);
        editAndLeave(ip, [&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            typeIntoFocus(QString::fromLatin1(c.typed));
        });
        const QString text = shownText(ip);
        EXPECT_EQ(text, QString::fromLatin1(c.shown));
        const QStringList octets = text.split(u'.');
        ASSERT_EQ(octets.size(), 4);
        const Bytes b = block();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(QString::number(b[40 + static_cast<std::size_t>(i)]), octets[i]);
        // Moving from field to field inside the address is no exit from it: one commit.
        EXPECT_EQ(modified, 1);
    }
    EXPECT_TRUE(shown.empty());
}

// A date or time field is typed section by section, as the address is: a click selects the
// section under it, wherever the caret would fall, and the digits typed then replace it; a
// keystroke the section cannot take is refused with a hint, never dropped unseen or carried into
// another section. Leaving writes what the field shows, a section typed in part included.
TEST_F(EditorPagesTest, ADateOrTimeFieldWritesTheSectionsTypedIntoIt) {
    struct Case {
        const char* name;
        int group;
        int row;
        const char* value;  // set before the pages are built
        int at;             // the caret place clicked
        const char* typed;
        const char* shown;  // after leaving
        const char* hint;   // the refusal shown, if any
    };
    const char* const hours = "Digite um número de 0 a 23.";
    const char* const minutes = "Digite um número de 0 a 59.";
    const Case cases[] = {
        {"a time typed whole after a click between the hour's digits", 0, kHora, "7:30", 1, "08:15", "08:15",
         nullptr},
        {"the hour typed in part", 0, kHora, "7:30", 1, "1", "01:30", nullptr},
        {"a click before the minute's digits", 0, kHora, "7:30", 3, "5", "07:05", nullptr},
        {"an hour above 23", 0, kHora, "7:30", 1, "25", "02:30", hours},
        {"a time typed without its separator", 0, kHora, "7:30", 0, "0815", "08:15", nullptr},
        {"a point after the last section", 0, kHora, "7:30", 5, ":", "07:30", minutes},
        {"a letter", 0, kHora, "7:30", 4, "x", "07:30", minutes},
        {"seconds", 1, 1, "10:0:0", 7, "7", "10:00:07", nullptr},
        {"a date typed whole", 1, 0, "01/02/2020", 1, "25/12/2024", "25/12/2024", nullptr},
        {"a day the month has not", 1, 0, "01/02/2021", 1, "29", "02/02/2021", "Digite um número de 1 a 28."},
        {"a month above 12", 1, 0, "01/02/2020", 4, "13", "01/01/2020", "Digite um número de 1 a 12."},
        {"a year", 1, 0, "01/02/2020", 8, "1999", "01/02/1999", nullptr},
        {"an empty date given a day and a month", 0, kFeriado, "0", 1, "25/12", "25/12", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(variable(c.row, c.group)->SetValue(QString::fromLatin1(c.value)));
        build();
        tabs->setCurrentIndex(c.group);
        auto* picker = editor<DateTimePicker>(c.row, c.group);
        ASSERT_NE(picker, nullptr);
        auto* line = picker->findChild<QLineEdit*>();
        hideTip();
        QTest::mouseClick(line, Qt::LeftButton, {}, caretPoint(line, c.at));
        ASSERT_TRUE(picker->hasFocus());
        EXPECT_FALSE(line->selectedText().isEmpty());
        grab(picker, QStringLiteral("DateTimePicker%1Clicked.png").arg(&c - cases));
        typeIntoFocus(QString::fromLatin1(c.typed));
        EXPECT_EQ(QToolTip::isVisible(), c.hint != nullptr);
        if (c.hint) {
            EXPECT_EQ(QToolTip::text(), QString::fromUtf8(c.hint));
        }
        grab(picker, QStringLiteral("DateTimePicker%1Typed.png").arg(&c - cases));
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        ASSERT_FALSE(picker->hasFocus());
        EXPECT_EQ(picker->text(), QString::fromLatin1(c.shown));
        // What the variable holds is what the field shows.
        QString held;
        ASSERT_TRUE(variable(c.row, c.group)->GetValue(held));
        const bool isTime = picker->GetKind() == DateTimePicker::Kind::Time;
        const QStringList heldParts = held.split(isTime ? u':' : u'/');
        const QStringList shownParts = picker->text().split(isTime ? u':' : u'/');
        ASSERT_EQ(heldParts.size(), shownParts.size()) << held.toStdString();
        for (qsizetype i = 0; i < heldParts.size(); ++i)
            EXPECT_EQ(heldParts[i].toInt(), shownParts[i].toInt()) << held.toStdString();
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(EditorPagesTest, AValueTheEditorCannotShowIsNotWrittenByLeaving) {
    // A year below 100 is a date, but no picker shows it.
    static_cast<Var::VarDate*>(variable(0, 1))->SetValue(QStringLiteral("03/04/0050"));
    const Bytes before = block();
    build();
    tabs->setCurrentIndex(1);
    auto* inicio = editor<DateTimePicker>(0, 1);
    editAndLeave(inicio);
    EXPECT_EQ(block(), before);
    // Once the user chooses a date, it is written.
    editAndLeave(inicio, [&] { inicio->SetDate({2030, 5, 6}); });
    EXPECT_EQ((Bytes{block()[52], block()[53], block()[54], block()[55]}), (Bytes{6, 5, 0x07, 0xEE}));
    EXPECT_EQ(modified, 1);
}

// Stored values that fail their check are reported as soon as the equipment is shown, in page
// order and once each, whichever pages are opened; a date is restored in the block at once, so a
// write made without opening its page never sends the invalid bytes.
TEST_F(EditorPagesTest, UnreadableValuesAreReportedOnceWhenShownAndADateRestoredAtOnce) {
    const auto put = [this](std::uint32_t offset, const Bytes& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            equip->GetBlock()->SetByte(offset + static_cast<std::uint32_t>(i), bytes[i]);
    };
    // Hour 25 and 61 seconds are no times; day 40 of month 13 is no date.
    put(20, {25});
    put(52, {40, 13, 0x07, 0xE8});
    put(58, {61});
    Bytes expected = block();
    // The date's default, 01/02/2020; the times keep their bytes.
    std::copy_n(Bytes{1, 2, 0x07, 0xE4}.begin(), 4, expected.begin() + 52);
    const auto restored = [](const char* label) {
        return QStringLiteral("Falha ao carregar variável \"%1\". Valor padrão restaurado.")
            .arg(QString::fromUtf8(label));
    };
    const std::vector<QString> reported{restored("Hora"), restored("Início"), restored("Fim")};

    build();
    EXPECT_EQ(errors(), reported);
    EXPECT_EQ(block(), expected);
    EXPECT_EQ(qobject_cast<QScrollArea*>(stack->widget(1)), nullptr);
    EXPECT_EQ(editor<QDateTimeEdit>(kHora)->text(), u"08:30");

    // Opening the page reads them again without telling again; its editors show the defaults.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(editor<QDateTimeEdit>(0, 1)->text(), u"01/02/2020");
    EXPECT_EQ(editor<QDateTimeEdit>(1, 1)->text(), u"10:00:00");
    EXPECT_EQ(errors(), reported);
    EXPECT_EQ(block(), expected);
    EXPECT_EQ(modified, 0);

    // Shown anew: the date now reads, the times are told again.
    pages.reset();
    build();
    const std::vector<QString> all = errors();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(std::vector<QString>(all.begin() + 3, all.end()),
              (std::vector<QString>{restored("Hora"), restored("Fim")}));
}

// A value that fails only after the check (the block replaced under the pages) is still told when
// its page is first made.
TEST_F(EditorPagesTest, AValueThatFailsAfterTheCheckIsToldWhenItsPageIsMade) {
    build();
    EXPECT_TRUE(errors().empty());
    equip->GetBlock()->SetByte(56, 24);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(errors(), std::vector<QString>{
                            QStringLiteral("Falha ao carregar variável \"Fim\". Valor padrão restaurado.")});
    EXPECT_EQ(editor<QDateTimeEdit>(1, 1)->text(), u"10:00:00");
}

// Told once, when the equipment is shown, for every page; opening a page tells nothing more.
TEST_F(EditorPagesTest, AVariableOutsideItsBlockKeepsItsLabelsAndTheOtherRowsTheirEditors) {
    app.writeFile(
        QStringLiteral("Equipamentos/bad.eqp"),
        R"(<?xml version="1.0"?><equipamento nome_equip="B" id_equip="8" firmware="1" v_dados="1" tam_bloco="8">)"
        R"(<var default="0" storage_size="2" offset="0"/><grupos><grupo descricao="G">)"
        R"(<v tipo="unsigned" descricao="Fora" default="1" unidade="" info="" storage_size="2" min="0" max="9" decimais="0" offset="20"/>)"
        R"(<v tipo="unsigned" descricao="Dentro" default="1" unidade="" info="" storage_size="1" min="0" max="9" decimais="0" offset="2"/>)"
        R"(</grupo><grupo descricao="H">)"
        R"(<v tipo="bacnetobject" descricao="Longe" default="1" info="" offset="6"/>)"
        R"(<v tipo="date" descricao="Data" default="01/02/2020" unidade="" info="" zero="false" ano="true" offset="6"/>)"
        R"(<v tipo="unsigned" descricao="Perto" default="1" unidade="" info="" storage_size="1" min="0" max="9" decimais="0" offset="3"/>)"
        R"(</grupo></grupos></equipamento>)");
    equip = std::make_unique<Equipamento>();
    // A project's equipment takes its block from the file, not from the defaults.
    ASSERT_TRUE(equip->LoadTemplate(QStringLiteral("bad.eqp"), false)) << equip->GetLoadError().toStdString();
    build();
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(page(0)->findChild<QWidget*>(QStringLiteral("editor0")), nullptr);
    EXPECT_NE(page(0)->findChild<QLabel*>(QStringLiteral("lbDesc0")), nullptr);
    EXPECT_NE(editor<QLineEdit>(1), nullptr);
    EXPECT_TRUE(stack->isVisible());

    tabs->setCurrentIndex(1);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(page(1)->findChild<TFrBacnetObj*>(), nullptr);
    EXPECT_EQ(page(1)->findChild<QWidget*>(QStringLiteral("editor1")), nullptr);
    EXPECT_NE(page(1)->findChild<QLabel*>(QStringLiteral("lbDesc1")), nullptr);
    EXPECT_NE(editor<QLineEdit>(2, 1), nullptr);
}

TEST_F(EditorPagesTest, TabsClicksAndTeardownCommitOnlyWhenTheyShould) {
    build();
    auto* ajuste = editor<QLineEdit>(kAjuste);

    // Choosing another tab commits the focused editor and shows that page.
    ajuste->setFocus(Qt::MouseFocusReason);
    ajuste->setText(QStringLiteral("9"));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(block()[2], 9);
    tabs->setCurrentIndex(0);

    // A click on the empty part of the page commits too.
    ajuste->setFocus(Qt::MouseFocusReason);
    ajuste->setText(QStringLiteral("11"));
    QTest::mouseClick(page(0), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(block()[2], 11);
    EXPECT_EQ(modified, 2);

    // Pages torn down under a focused editor write nothing.
    ajuste->setFocus(Qt::MouseFocusReason);
    ajuste->setText(QStringLiteral("12"));
    pages.reset();
    EXPECT_EQ(block()[2], 11);
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(stack->count(), 0);
    EXPECT_TRUE(shown.empty());
}

// A click on the object identifier's instance takes the focus as in any spin box, so what is
// typed there is written key by key; a click on the empty part of the page still takes it away.
TEST_F(EditorPagesTest, AClickOnTheObjectInstanceFocusesItForTyping) {
    build();
    auto* frame = page(0)->findChild<TFrBacnetObj*>();
    ASSERT_NE(frame, nullptr);
    SpinEdit* instance = frame->editInstance();
    auto* text = instance->findChild<QLineEdit*>();
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    ASSERT_TRUE(instance->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    QString value;
    ASSERT_TRUE(variable(kObjeto)->GetValue(value));
    EXPECT_EQ(value.toUInt(), (2u << 22) | 12u);
    EXPECT_EQ(modified, 2);

    QTest::mouseClick(page(0), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_FALSE(instance->hasFocus());
    EXPECT_TRUE(shown.empty());
}

TEST_F(EditorPagesTest, TheWheelScrollsThePageUnlessAnEditorHasTheFocus) {
    build();
    QScrollBar* bar = static_cast<QScrollArea*>(stack->widget(0))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    auto* modo = editor<QComboBox>(kModo);
    const int index = modo->currentIndex();
    const auto wheel = [&](QWidget* target, int delta) {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(modo, -120);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(modo->currentIndex(), index);
    wheel(page(0), -120);
    EXPECT_EQ(bar->value(), 6);
    wheel(page(0), 120);
    EXPECT_EQ(bar->value(), 3);
    // The focused list takes the wheel itself.
    modo->setFocus(Qt::MouseFocusReason);
    wheel(modo, 120);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_NE(modo->currentIndex(), index);
}

TEST_F(EditorPagesTest, AScheduleIsStoredAndMarkedOnlyAfterOk) {
    build();
    auto* agenda = editor<QPushButton>(kAgenda);
    const Bytes before = block();
    {
        ModalScript script({press("btCancelar")});
        agenda->click();
    }
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(agenda->palette().color(QPalette::ButtonText), QColor(Qt::black));
    {
        ModalScript script({press("btOk")});
        agenda->click();
    }
    // OK marks even without a change.
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(block(), before);
}

TEST_F(EditorPagesTest, ABitStringIsEditedBitByBit) {
    build();
    auto* saidas = editor<QPushButton>(kSaidas);
    {
        ModalScript script({[](QWidget* d) {
            EXPECT_FALSE(child<QCheckBox>(d, QStringLiteral("bit3"))->isChecked());
            child<QCheckBox>(d, QStringLiteral("bit3"))->setChecked(true);
            child<QCheckBox>(d, QStringLiteral("bit0"))->setChecked(true);
            if (const QString dir = qEnvironmentVariable("RURI_GRAB_DIR"); !dir.isEmpty()) {
                d->setUpdatesEnabled(true);
                d->grab().save(dir + QStringLiteral("/TJanelaBitString.png"));
            }
            press("btOk")(d);
        }});
        saidas->click();
    }
    EXPECT_EQ(block()[44], 0x09);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(saidas->palette().color(QPalette::ButtonText), QColor(Qt::red));
    {
        ModalScript script({[](QWidget* d) {
            child<QCheckBox>(d, QStringLiteral("bit1"))->setChecked(true);
            press("btCancelar")(d);
        }});
        saidas->click();
    }
    EXPECT_EQ(block()[44], 0x09);
    EXPECT_EQ(modified, 1);
}

// The main window over a program folder with the template above, and one network.
class EditorPagesWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        ListaTemplatesGlobal::DestroyInstance();
        app.writeRelease("1.13\n");
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        app.writeFile(QStringLiteral("Equipamentos/x.eqp"), kAllTypes);
        MainFormSetup setup = app.setup();
        setup.updaterFactory = {};
        form_ = std::make_unique<TMainForm>(std::move(setup));
        form_->setUpdatesEnabled(false);
        form_->show();
        QApplication::setActiveWindow(form_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        auto owned = std::make_unique<Rede>();
        owned->nome = QStringLiteral("Linha");
        rede = &form_->AddRede(std::move(owned));
    }
    void TearDown() override {
        form_.reset();
        ListaTemplatesGlobal::DestroyInstance();
    }

    Equipamento* appendEquip() {
        auto equip = std::make_unique<Equipamento>(QStringLiteral("x.eqp"));
        Equipamento* e = equip.get();
        EXPECT_TRUE(e->IsTemplateLoaded()) << e->GetLoadError().toStdString();
        form_->Model()->AppendEquip(*rede, std::move(equip));
        return e;
    }

    AppFixture app;
    std::unique_ptr<TMainForm> form_;
    Rede* rede = nullptr;
};

// The pages inside the main window: built on focus, marking the equipment and the project.
TEST_F(EditorPagesWindowTest, FocusBuildsThePagesAndAnEditMarksEquipmentAndProject) {
    TMainForm& form = *form_;
    Equipamento* e = appendEquip();

    auto* title = child<QLabel>(&form, QStringLiteral("pfNomeEquip"));
    auto* tabs = child<QTabBar>(&form, QStringLiteral("tbEquip"));
    auto* addEquip = child<QPushButton>(&form, QStringLiteral("btAddEquip"));
    const QModelIndex redeNode = form.Model()->index(0, 0);
    form.Tree()->setCurrentIndex(form.Model()->index(0, 0, redeNode));
    EXPECT_EQ(title->text(), u"Controlador X");
    EXPECT_EQ(tabs->count(), 2);
    ASSERT_NE(form.Pages(), nullptr);
    if (const QString dir = qEnvironmentVariable("RURI_GRAB_DIR"); !dir.isEmpty()) {
        form.setUpdatesEnabled(true);
        form.resize(1100, 560);
        QApplication::processEvents();
        form.grab().save(dir + QStringLiteral("/MainFormPages.png"));
    }

    auto* ajuste = child<QLineEdit>(&form, QStringLiteral("editor0"));
    ASSERT_NE(ajuste, nullptr);
    ajuste->setFocus(Qt::MouseFocusReason);
    ajuste->setText(QStringLiteral("8"));
    // Closing takes the edit still in its box first, so the exit question knows of it.
    app.sink.answers.push_back(platform::Answer::No);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(e->GetBlock()->GetByte(2), 8);
    EXPECT_TRUE(e->modified);
    EXPECT_TRUE(form.ProjectModified());
    ASSERT_FALSE(app.sink.messages.empty());
    EXPECT_EQ(app.sink.messages[0].kind, RecordingSink::Message::Question);

    form.Tree()->setCurrentIndex(redeNode);
    EXPECT_EQ(title->text(), u"Equipamento");
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(form.Pages(), nullptr);
    EXPECT_TRUE(addEquip->isEnabled());
    form.Tree()->setCurrentIndex({});
    EXPECT_FALSE(addEquip->isEnabled());
}

// Focusing an equipment checks the values of every page at once: an invalid date in the second
// group is back at its default in the block before any tab is chosen.
TEST_F(EditorPagesWindowTest, FocusRestoresAnInvalidDateOfAPageNotYetOpened) {
    TMainForm& form = *form_;
    Equipamento* e = appendEquip();
    e->GetBlock()->SetByte(52, 40);
    e->GetBlock()->SetByte(53, 13);
    form.Tree()->setCurrentIndex(form.Model()->index(0, 0, form.Model()->index(0, 0)));
    ASSERT_EQ(app.sink.messages.size(), 1u);
    EXPECT_EQ(app.sink.messages[0].text, u"Falha ao carregar variável \"Início\". Valor padrão restaurado.");
    EXPECT_EQ(child<QTabBar>(&form, QStringLiteral("tbEquip"))->currentIndex(), 0);
    EXPECT_EQ(e->GetBlock()->GetByte(52), 1);
    EXPECT_EQ(e->GetBlock()->GetByte(53), 2);
}

// Leaving an equipment for another and coming back: its pages are built anew from its block and
// variables, what was typed stays written, and the marks follow it.
TEST_F(EditorPagesWindowTest, AnotherEquipmentAndBackKeepsTheEditAndItsMarks) {
    TMainForm& form = *form_;
    const std::vector<Equipamento*> equips{appendEquip(), appendEquip()};
    const QModelIndex redeNode = form.Model()->index(0, 0);
    const auto visit = [&](int i) { form.Tree()->setCurrentIndex(form.Model()->index(i, 0, redeNode)); };
    const auto ajuste = [&] { return child<QLineEdit>(&form, QStringLiteral("editor0")); };
    auto* tabs = child<QTabBar>(&form, QStringLiteral("tbEquip"));

    visit(0);
    ajuste()->setFocus(Qt::MouseFocusReason);
    ajuste()->setText(QStringLiteral("9"));
    // A click on the tree takes the focus first: the value is committed before the pages go.
    form.Tree()->setFocus(Qt::MouseFocusReason);
    tabs->setCurrentIndex(1);
    visit(1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(ajuste()->text(), u"5");
    EXPECT_EQ(equips[0]->GetBlock()->GetByte(2), 9);
    EXPECT_TRUE(equips[0]->modified);
    EXPECT_TRUE(form.Model()->data(form.Model()->index(0, 0, redeNode), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(equips[1]->modified);

    visit(0);
    EXPECT_EQ(ajuste()->text(), u"9");
    ajuste()->setFocus(Qt::MouseFocusReason);
    form.Tree()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(ajuste()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_FALSE(equips[0]->GetGroup(0).vars[0]->IsDefault());
    EXPECT_TRUE(app.sink.messages.empty());
}

// Choosing a tab commits the editor the user was in and no other: the first editor of the page
// shown, never entered, writes nothing, tells nothing and keeps its colour, however often the tab
// is chosen.
TEST_F(EditorPagesWindowTest, ChoosingATabCommitsOnlyTheEditorThatHadTheFocus) {
    TMainForm& form = *form_;
    // As the program shows an exception: an error box.
    const platform::ExceptionDisplayOverride display([](const QString& text) { platform::showError(text); });
    app.writeFile(QStringLiteral("Equipamentos/ip.eqp"), kAddressSecond);
    struct Case {
        const char* name;
        Bytes address;
    };
    // 0.0.0.0 would be refused; another address, not the default, would turn red.
    const Case cases[] = {{"0.0.0.0", {0, 0, 0, 0}}, {"10.0.0.1", {10, 0, 0, 1}}};
    const QModelIndex redeNode = form.Model()->index(0, 0);
    auto* tabs = child<QTabBar>(&form, QStringLiteral("tbEquip"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto owned = std::make_unique<Equipamento>(QStringLiteral("ip.eqp"));
        Equipamento* e = owned.get();
        ASSERT_TRUE(e->IsTemplateLoaded()) << e->GetLoadError().toStdString();
        for (std::uint32_t b = 0; b < 4; ++b)
            e->GetBlock()->SetByte(4 + b, cases[i].address[b]);
        form.Model()->AppendEquip(*rede, std::move(owned));
        form.Tree()->setCurrentIndex(form.Model()->index(static_cast<int>(i), 0, redeNode));
        ASSERT_EQ(tabs->count(), 2);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            auto* ajuste =
                child<QLineEdit>(child<QWidget>(&form, QStringLiteral("sbPage0")), QStringLiteral("editor0"));
            QTest::mouseClick(ajuste, Qt::LeftButton);
            ASSERT_TRUE(ajuste->hasFocus());
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            ASSERT_EQ(tabs->currentIndex(), 1);
            auto* page = child<QWidget>(&form, QStringLiteral("sbPage1"));
            EXPECT_TRUE(page->isVisible());
            // The field the user was in committed: it has its colour.
            EXPECT_TRUE(ajuste->testAttribute(Qt::WA_SetPalette));
            // The untouched ones did not.
            for (const char* name : {"editor0", "editor1"})
                EXPECT_FALSE(
                    child<QWidget>(page, QString::fromLatin1(name))->testAttribute(Qt::WA_SetPalette))
                    << name;
            EXPECT_TRUE(app.sink.messages.empty());
            for (std::uint32_t b = 0; b < 4; ++b)
                EXPECT_EQ(e->GetBlock()->GetByte(4 + b), cases[i].address[b]);
            EXPECT_FALSE(e->modified);
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
            ASSERT_EQ(tabs->currentIndex(), 0);
        }
    }
}

}  // namespace
