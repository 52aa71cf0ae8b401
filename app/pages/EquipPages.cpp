#include "app/pages/EquipPages.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QWheelEvent>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/pages/TFrBacnetObj.h"
#include "app/pages/TJanelaBitString.h"
#include "app/pages/TJanelaProgHoraria.h"
#include "app/widgets/DateTimePicker.h"
#include "app/widgets/TJanelaPadrao.h"
#include "model/Equipamento.h"
#include "model/Item.h"
#include "model/ListaItens.h"
#include "model/VarBacnetObject.h"
#include "model/VarDate.h"
#include "model/VarLista.h"
#include "model/VarProgHoraria.h"
#include "model/VarString.h"
#include "model/VarTime.h"
#include "model/Variavel.h"
#include "platform/DateText.h"
#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/MessageSink.h"
#include "platform/NumberText.h"
#include "plugins/contract/Ipv4AddressEdit.h"

namespace {

constexpr int kRowPitch = 27;
constexpr int kEditorLeft = 300;
constexpr int kEditorWidth = 121;
constexpr int kEditorHeight = 21;
constexpr int kButtonWidth = 75;
constexpr int kUnitLeft = 425;
constexpr int kInfoLeft = 465;
constexpr int kSeparatorWidth = 610;
constexpr int kWheelStep = 3;
// The date that stands for "no date" in a picker that offers one.
const platform::DateFields kNullDate{1601, 1, 1};
const QString kNullText = QStringLiteral("00/00");
// Qt's own limit for a line edit's length.
constexpr std::uint32_t kLongestLineEdit = 32767;

int rowTop(int row) {
    return kRowPitch + kRowPitch * row;
}

std::uint32_t low32(std::int64_t value) {
    return static_cast<std::uint32_t>(value);
}

QString rightTrimmed(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32)
        --end;
    text.truncate(end);
    return text;
}

QLabel* rowLabel(QWidget* content, const QString& text, int left, int top, bool bold, bool italic) {
    auto* label = new QLabel(content);
    // Template texts are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font(QStringLiteral("Carlito"), 10);
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    label->adjustSize();
    label->move(left, top);
    return label;
}

// The combo item whose value is `value`: the last of several.
int indexOfValue(const QComboBox& combo, std::uint32_t value) {
    for (int i = combo.count() - 1; i >= 0; --i) {
        if (combo.itemData(i).toUInt() == value) return i;
    }
    return -1;
}

void reportRestoredDefault(const QString& label) {
    platform::showError(
        QStringLiteral("Falha ao carregar variável \"%1\". Valor padrão restaurado.").arg(label));
}

// Whether a row reads its variable's value: schedules, bit strings and separators show none.
bool readsValue(std::uint8_t type) {
    return type <= Var::kTime || type == Var::kIP || type == Var::kBacnetObject;
}

// Shows a value text in an editor as the page builder does; false when the editor has no way to
// show it (it then shows nothing of it).
bool showValue(QWidget* editor, Var::Variavel& variable, const QString& text) {
    if (auto* ip = qobject_cast<Ipv4AddressEdit*>(editor)) {
        const auto n = platform::tryParseInt64(text);
        if (!n) {
            ip->clear();
            return false;
        }
        ip->setAddress(low32(*n));
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(variable.GetTypeCode() == Var::kString ? rightTrimmed(text) : text);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const auto n = platform::tryParseInt64(text);
        combo->setCurrentIndex(n ? indexOfValue(*combo, low32(*n)) : -1);
        return true;
    }
    if (auto* picker = qobject_cast<DateTimePicker*>(editor)) {
        if (picker->GetKind() == DateTimePicker::Kind::Time) {
            const auto t = platform::tryParseTime(text);
            return t && picker->SetTime(*t);
        }
        const auto& date = static_cast<Var::VarDate&>(variable);
        if (date.GetZero() && text == u"0/0") return picker->SetDate(kNullDate);
        const auto d = date.ReadDate(text);
        return d && picker->SetDate(*d);
    }
    return true;
}

}  // namespace

QString FormatUnsigned(std::uint32_t value) {
    return QString::number(value);
}

bool GetVariableText(Var::Variavel& variable, QString& text, const QString& label) {
    text.clear();
    if (variable.GetValue(text)) return true;
    reportRestoredDefault(label);
    return false;
}

bool SetVariableText(Var::Variavel& variable, const QString& text) {
    try {
        variable.SetValue(text);
        return true;
    } catch (const platform::Error&) {
        platform::showException(std::current_exception());
        return false;
    }
}

EquipPages::EquipPages(QTabBar* tbEquip, QStackedWidget* pcEquip, QWidget* focusSink, QWidget* dialogOwner)
    : tbEquip_(tbEquip), pcEquip_(pcEquip), focusSink_(focusSink), dialogOwner_(dialogOwner) {}

EquipPages::~EquipPages() {
    quiet_ = true;
    // Focus leaves the pages before they go, so no editor sees its exit half destroyed.
    if (const QWidget* focus = QApplication::focusWidget(); focus && pcEquip_->isAncestorOf(focus))
        focusSink_->setFocus(Qt::OtherFocusReason);
    editors_.clear();
    const QSignalBlocker tabsBlocked(tbEquip_);
    while (tbEquip_->count() > 0)
        tbEquip_->removeTab(0);
    while (pcEquip_->count() > 0) {
        const std::unique_ptr<QWidget> page(pcEquip_->widget(0));
        pcEquip_->removeWidget(page.get());
    }
}

void EquipPages::BuildPages(Equipamento& equip) {
    quiet_ = true;
    equip_ = &equip;
    // Filled out of sight: the page area is drawn once, at the end, whatever happens on the way.
    pcEquip_->hide();
    const std::unique_ptr<QStackedWidget, void (*)(QStackedWidget*)> reveal(
        pcEquip_, [](QStackedWidget* w) { w->show(); });
    const std::uint32_t groups = equip.GetGroupCount();
    built_.assign(groups, false);
    reported_.clear();
    unreadable_.clear();
    for (std::uint32_t g = 0; g < groups; ++g) {
        CheckGroup(g);
        // Only the page in view is made now; the others hold a bare place until their tabs are
        // first chosen.
        pcEquip_->addWidget(g == 0 ? MakePage(0) : new QWidget);
        tbEquip_->addTab(equip.GetGroup(g).descricao);
    }
    if (groups > 0) pcEquip_->setCurrentIndex(0);
    // Connected once the tabs exist: adding them is no choice of the user.
    connect(tbEquip_, &QTabBar::currentChanged, this,
            [this](int index) { platform::runGuarded([&] { tbEquipTabSelected(index); }); });
    quiet_ = false;
}

void EquipPages::CheckGroup(std::uint32_t index) {
    for (Var::Variavel* variable : equip_->GetGroup(index).vars) {
        if (!readsValue(variable->GetTypeCode())) continue;
        try {
            QString text;
            if (!GetVariableText(*variable, text, variable->GetDescricao())) reported_.insert(variable);
        } catch (const platform::Error&) {
            // A variable outside its block: told once here, its row keeps its labels only.
            platform::showException(std::current_exception());
            unreadable_.insert(variable);
        }
    }
}

void EquipPages::ReadRowValue(Var::Variavel& variable, QString& text, const QString& label) {
    text.clear();
    // Only a block changed since the check (a copy dropped onto it) fails anew here.
    if (!variable.GetValue(text) && !reported_.contains(&variable)) reportRestoredDefault(label);
}

QScrollArea* EquipPages::MakePage(int index) {
    const auto g = static_cast<std::uint32_t>(index);
    built_[g] = true;
    // Editors made now take their values as the block holds them; making them commits nothing.
    const bool wasQuiet = std::exchange(quiet_, true);
    const auto restore = qScopeGuard([this, wasQuiet] { quiet_ = wasQuiet; });
    auto page = std::make_unique<QScrollArea>();
    page->setObjectName(QStringLiteral("sbPage%1").arg(index));
    page->setFrameShape(QFrame::StyledPanel);
    page->setFocusPolicy(Qt::ClickFocus);
    page->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pageContent%1").arg(index));
    int row = 0;
    for (Var::Variavel* variable : equip_->GetGroup(g).vars)
        BuildRow(content, *variable, row++);
    const QRect used = content->childrenRect().united(QRect(0, 0, 1, 1));
    content->resize(used.right() + 8, used.bottom() + 8);
    page->setWidget(content);
    page->viewport()->installEventFilter(this);
    content->installEventFilter(this);
    return page.release();
}

void EquipPages::ShowPage(int index) {
    if (!built_[static_cast<std::size_t>(index)]) {
        // The place is never the page in view: that one is always made.
        const std::unique_ptr<QWidget> place(pcEquip_->widget(index));
        pcEquip_->insertWidget(index, MakePage(index));
        pcEquip_->removeWidget(place.get());
    }
    pcEquip_->setCurrentIndex(index);
}

void EquipPages::BuildRow(QWidget* content, Var::Variavel& variable, int row) {
    const int y = rowTop(row);
    const bool separator = variable.GetTypeCode() == Var::kSeparador;
    QLabel* description =
        rowLabel(content, variable.GetDescricao(), separator ? 32 : 64, y, separator, false);
    description->setObjectName(QStringLiteral("lbDesc%1").arg(row));
    if (separator) {
        auto* line = new QFrame(content);
        line->setObjectName(QStringLiteral("separator%1").arg(row));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // The line sits at the bottom of a 20-pixel band, under the bold description.
        line->setGeometry(32, y + 18, kSeparatorWidth, 2);
    }
    QWidget* editor = nullptr;
    if (!separator) {
        try {
            editor = CreateEditor(content, variable, description->text(), y - 2);
            // The object identifier frame keeps the program-wide name it gave itself.
            if (editor && !qobject_cast<TFrBacnetObj*>(editor))
                editor->setObjectName(QStringLiteral("editor%1").arg(row));
        } catch (const platform::Error&) {
            // A variable outside its block: its row keeps its labels, the other rows their editors.
            platform::showException(std::current_exception());
        }
    }
    rowLabel(content, variable.GetUnidade(), kUnitLeft, y, false, false)
        ->setObjectName(QStringLiteral("lbUnit%1").arg(row));
    // An editor wider than its column (the object identifier frame) would hide the info text.
    const int infoLeft = editor ? std::max(kInfoLeft, editor->geometry().right() + 8) : kInfoLeft;
    rowLabel(content, variable.GetInfo(), infoLeft, y, false, true)
        ->setObjectName(QStringLiteral("lbInfo%1").arg(row));
}

QWidget* EquipPages::CreateEditor(QWidget* content, Var::Variavel& variable, const QString& label, int top) {
    const std::uint8_t type = variable.GetTypeCode();
    if (unreadable_.contains(&variable)) return nullptr;
    // Read before any widget exists, so a value that cannot be read at all leaves no editor behind.
    QString valueText;
    if (type <= Var::kTime || type == Var::kIP) ReadRowValue(variable, valueText, label);
    switch (type) {
        case Var::kUnsigned:
        case Var::kSigned:
        case Var::kFloat:
        case Var::kString: {
            auto* edit = new QLineEdit(content);
            edit->setGeometry(kEditorLeft, top, kEditorWidth, kEditorHeight);
            if (variable.GetTypeCode() == Var::kString) {
                const auto& text = static_cast<const Var::VarString&>(variable);
                edit->setMaxLength(static_cast<int>(std::min(text.GetMaxSize(), kLongestLineEdit)));
            }
            Register(edit, variable, showValue(edit, variable, valueText));
            return edit;
        }
        case Var::kLista: {
            auto* combo = new QComboBox(content);
            combo->setGeometry(kEditorLeft, top, kEditorWidth, kEditorHeight);
            if (const Lista::ListaItens* list = static_cast<const Var::VarLista&>(variable).GetLista()) {
                for (std::uint32_t i = 0; i < list->Count(); ++i) {
                    const Lista::Item* item = list->Get(i);
                    combo->addItem(item->descricao, QVariant::fromValue(item->valor));
                }
            }
            Register(combo, variable, showValue(combo, variable, valueText));
            connect(combo, &QComboBox::activated, this,
                    [this, combo] { platform::runGuarded([&] { editExit(combo); }); });
            return combo;
        }
        case Var::kDate: {
            const auto& date = static_cast<const Var::VarDate&>(variable);
            auto* picker = new DateTimePicker(DateTimePicker::Kind::Date, content);
            picker->setGeometry(kEditorLeft, top, kEditorWidth, kEditorHeight);
            if (!date.GetAno()) picker->setDisplayFormat(QStringLiteral("dd/MM"));
            if (date.GetZero()) {
                picker->SetNullText(kNullText);
                picker->SetNullDate(kNullDate);
            }
            Register(picker, variable, showValue(picker, variable, valueText));
            connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, picker] {
                if (!quiet_) editors_.at(picker).showsValue = true;
            });
            return picker;
        }
        case Var::kTime: {
            auto* picker = new DateTimePicker(DateTimePicker::Kind::Time, content);
            picker->setGeometry(kEditorLeft, top, kEditorWidth, kEditorHeight);
            if (!static_cast<const Var::VarTime&>(variable).GetSegundos())
                picker->setDisplayFormat(QStringLiteral("HH:mm"));
            Register(picker, variable, showValue(picker, variable, valueText));
            connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, picker] {
                if (!quiet_) editors_.at(picker).showsValue = true;
            });
            return picker;
        }
        case Var::kProgHoraria:
            return CreateDialogButton(content, variable, top, &EquipPages::phClick);
        case Var::kIP: {
            auto* edit = new Ipv4AddressEdit(content);
            edit->setGeometry(kEditorLeft, top, kEditorWidth, kEditorHeight);
            Register(edit, variable, showValue(edit, variable, valueText));
            connect(edit, &Ipv4AddressEdit::edited, this,
                    [this, edit] { editors_.at(edit).showsValue = true; });
            return edit;
        }
        case Var::kBitString:
            return CreateDialogButton(content, variable, top, &EquipPages::bsClick);
        case Var::kBacnetObject: {
            auto* frame = new TFrBacnetObj(static_cast<Var::VarBacnetObject*>(&variable), content);
            frame->move(kEditorLeft, top);
            connect(frame, &TFrBacnetObj::valueChanged, this, &EquipPages::modified);
            for (QWidget* child : frame->findChildren<QWidget*>())
                child->installEventFilter(this);
            return frame;
        }
        default:
            return nullptr;
    }
}

QPushButton* EquipPages::CreateDialogButton(QWidget* content, Var::Variavel& variable, int top,
                                            void (EquipPages::*click)(QPushButton*)) {
    auto* button = new QPushButton(QStringLiteral("Configurar..."), content);
    button->setGeometry(kEditorLeft, top, kButtonWidth, kEditorHeight);
    Register(button, variable, true);
    connect(button, &QPushButton::clicked, this,
            [this, button, click] { platform::runGuarded([&] { (this->*click)(button); }); });
    return button;
}

void EquipPages::Register(QWidget* editor, Var::Variavel& variable, bool showsValue) {
    editors_.emplace(editor, Editor{&variable, showsValue, false});
    // Only the focused editor takes the wheel; the page scrolls otherwise.
    editor->setFocusPolicy(Qt::StrongFocus);
    editor->installEventFilter(this);
    for (QWidget* child : editor->findChildren<QWidget*>())
        child->installEventFilter(this);
}

Var::Variavel* EquipPages::VariableOf(const QWidget* editor) const {
    const auto it = editors_.find(editor);
    return it == editors_.end() ? nullptr : it->second.variable;
}

QWidget* EquipPages::EditorOf(QObject* object) const {
    for (QObject* o = object; o; o = o->parent()) {
        if (!o->isWidgetType()) return nullptr;
        auto* widget = static_cast<QWidget*>(o);
        if (editors_.contains(widget)) return widget;
    }
    return nullptr;
}

void EquipPages::CommitFocusedEditor() {
    if (quiet_) return;
    QWidget* editor = EditorOf(QApplication::focusWidget());
    if (!editor || qobject_cast<QComboBox*>(editor) || qobject_cast<QPushButton*>(editor)) return;
    editExit(editor);
}

void EquipPages::editExit(QWidget* sender) {
    if (quiet_) return;
    const auto it = editors_.find(sender);
    if (it == editors_.end()) return;
    Commit(sender, it->second);
}

void EquipPages::Commit(QWidget* editor, Editor& entry) {
    // A section typed in part counts as the picker shows it once left, before anything is read.
    if (auto* picker = qobject_cast<DateTimePicker*>(editor)) picker->interpretText();
    // Leaving an editor that never showed the value writes no placeholder.
    if (!entry.showsValue) return;
    Var::Variavel& variable = *entry.variable;
    QString before;
    GetVariableText(variable, before, variable.GetDescricao());
    bool ok = true;
    {
        // Putting the old value back is no change by the user.
        const QSignalBlocker blocked(editor);
        if (auto* ip = qobject_cast<Ipv4AddressEdit*>(editor)) {
            ok = SetVariableText(variable, ip->text());
            if (!ok) showValue(ip, variable, before);
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            ok = SetVariableText(variable, edit->text());
            if (!ok) edit->setText(before);
        } else if (auto* picker = qobject_cast<DateTimePicker*>(editor)) {
            if (picker->GetKind() == DateTimePicker::Kind::Date) {
                ok = SetVariableText(variable, picker->IsNull() ? QStringLiteral("0")
                                                                : platform::formatDate(picker->GetDate()));
            } else {
                ok = SetVariableText(variable, platform::formatTime(picker->GetTime()));
            }
            if (!ok) showValue(picker, variable, before);
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->currentIndex() < 0) return;
            ok = SetVariableText(variable, FormatUnsigned(combo->currentData().toUInt()));
            if (!ok) showValue(combo, variable, before);
        }
    }
    ApplyColour(editor, variable);
    QString after;
    GetVariableText(variable, after, variable.GetDescricao());
    if (after != before) emit modified();
}

void EquipPages::ApplyColour(QWidget* editor, Var::Variavel& variable) {
    const QColor colour = variable.IsDefault() ? QColor(Qt::black) : QColor(Qt::red);
    QPalette palette = editor->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(role, colour);
    editor->setPalette(palette);
}

void EquipPages::phClick(QPushButton* sender) {
    const auto it = editors_.find(sender);
    if (it == editors_.end()) return;
    auto& schedule = static_cast<Var::VarProgHoraria&>(*it->second.variable);
    schedule.LoadPeriods();
    {
        TJanelaProgHoraria dialog(dialogOwner_, &schedule);
        if (dialog.exec() == TJanelaPadrao::mrOk) {
            schedule.StorePeriods();
            emit modified();
        }
    }
    ApplyColour(sender, schedule);
}

void EquipPages::bsClick(QPushButton* sender) {
    const auto it = editors_.find(sender);
    if (it == editors_.end()) return;
    Var::Variavel& bits = *it->second.variable;
    QString before;
    GetVariableText(bits, before, bits.GetDescricao());
    TJanelaBitString dialog(dialogOwner_, bits.GetDescricao(), before);
    if (dialog.exec() == TJanelaPadrao::mrOk && SetVariableText(bits, dialog.Bits())) {
        QString after;
        GetVariableText(bits, after, bits.GetDescricao());
        if (after != before) emit modified();
    }
    ApplyColour(sender, bits);
}

void EquipPages::tbEquipTabSelected(int index) {
    if (quiet_ || index < 0 || index >= pcEquip_->count()) return;
    // Whatever editor had the focus commits as it leaves. It leaves before its page is hidden:
    // the page stack would otherwise hand the focus on to the first editor of the page shown,
    // which the user never entered and which would then commit as it lost it again.
    if (const QWidget* focus = QApplication::focusWidget(); focus && pcEquip_->isAncestorOf(focus))
        focusSink_->setFocus(Qt::TabFocusReason);
    ShowPage(index);
    focusSink_->setFocus(Qt::TabFocusReason);
}

void EquipPages::ScrollPage(QScrollArea* page, int wheelDelta) {
    QScrollBar* bar = page->verticalScrollBar();
    if (wheelDelta < 0)
        bar->setValue(bar->value() + kWheelStep);
    else if (wheelDelta > 0)
        bar->setValue(bar->value() - kWheelStep);
}

bool EquipPages::eventFilter(QObject* watched, QEvent* event) {
    if (quiet_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::Wheel: {
            // Pages scroll by their own step; an editor takes the wheel only while focused.
            if (widget->hasFocus()) return false;
            for (QWidget* w = widget; w; w = w->parentWidget()) {
                if (auto* page = qobject_cast<QScrollArea*>(w)) {
                    ScrollPage(page, static_cast<QWheelEvent*>(event)->angleDelta().y());
                    return true;
                }
            }
            return false;
        }
        case QEvent::MouseButtonPress:
            // A click on the empty part of a page (a label or the page itself, never a control,
            // the object identifier's among them) gives the page the focus, so an editor commits.
            for (QWidget* w = widget; w; w = w->parentWidget()) {
                if (auto* page = qobject_cast<QScrollArea*>(w)) {
                    if (widget == page->viewport() || widget == page->widget())
                        page->setFocus(Qt::MouseFocusReason);
                    break;
                }
            }
            return false;
        case QEvent::FocusIn:
            if (QWidget* editor = EditorOf(widget)) editors_.at(editor).entered = true;
            return false;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A popup of the editor or another window taking over is no exit.
            if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
            // Moving between the parts of one editor (the address's four fields) is no exit.
            QWidget* editor = EditorOf(widget);
            const QWidget* focus = QApplication::focusWidget();
            if (!editor || editor->hasFocus() || (focus && editor->isAncestorOf(focus))) return false;
            Editor& entry = editors_.at(editor);
            // The editor and its inner line edit may both see one exit.
            if (!entry.entered) return false;
            entry.entered = false;
            if (qobject_cast<QComboBox*>(editor) || qobject_cast<QPushButton*>(editor)) return false;
            platform::runGuarded([&] { editExit(editor); });
            return false;
        }
        case QEvent::KeyPress: {
            auto* picker = qobject_cast<DateTimePicker*>(EditorOf(widget));
            if (!picker || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete || !picker->HasNullDate())
                return false;
            // Delete empties a date that may be empty.
            picker->SetDate(kNullDate);
            picker->SetNullDate(picker->GetDate());
            return true;
        }
        default:
            return false;
    }
}
