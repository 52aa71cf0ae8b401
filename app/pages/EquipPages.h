#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Equipamento;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QWidget;

namespace Var {
class Variavel;
}

// The value in unsigned decimal: no sign, no grouping, no leading zeros.
QString FormatUnsigned(std::uint32_t value);

// Reads the variable's value text; after a failed read, tells the user that the default was
// restored (naming the row by `label`) and gives the default text. False after a failure.
bool GetVariableText(Var::Variavel& variable, QString& text, const QString& label);
// Sets the variable from text; false, after showing the variable's message, when it refused it.
bool SetVariableText(Var::Variavel& variable, const QString& text);

// The editor pages of one equipment: one page per variable group, one row per variable, each editor
// writing its variable when the user leaves it. The pages live in the given tab bar and page stack
// from BuildPages until this object goes; a page's rows are made when it is first shown, so a
// template of thousands of variables costs one page per click. Every value is still read and
// checked when the equipment is shown, so a stored value that fails its check is reported (and a
// date restored to its default) before anything can be written, whichever pages get opened.
// Nothing is committed while pages are built or torn down.
class EquipPages : public QObject {
    Q_OBJECT
public:
    // `focusSink` takes the keyboard focus when a tab is chosen (so an editor commits);
    // `dialogOwner` owns the schedule dialogs.
    EquipPages(QTabBar* tbEquip, QStackedWidget* pcEquip, QWidget* focusSink, QWidget* dialogOwner);
    ~EquipPages() override;
    EquipPages(const EquipPages&) = delete;
    EquipPages& operator=(const EquipPages&) = delete;

    void BuildPages(Equipamento& equip);

    // Commits the editor that has the keyboard focus when it is on these pages.
    void CommitFocusedEditor();
    // The variable an editor edits; null for anything else.
    Var::Variavel* VariableOf(const QWidget* editor) const;

    void editExit(QWidget* sender);
    void phClick(QPushButton* sender);
    // Edits a bit string's flags in a dialog; OK writes them.
    void bsClick(QPushButton* sender);
    void tbEquipTabSelected(int index);

signals:
    // A value of the equipment changed through the pages.
    void modified();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Editor {
        Var::Variavel* variable;
        // False while the editor shows no value of the variable (one it cannot represent): leaving it
        // then writes nothing until the user changes it.
        bool showsValue;
        // Between the editor taking the focus and its exit.
        bool entered;
    };

    // Reads every value the group's rows show, as its page would, reporting each failure.
    void CheckGroup(std::uint32_t index);
    // Reads a row's value text; a failure the check already reported is not reported again.
    void ReadRowValue(Var::Variavel& variable, QString& text, const QString& label);
    // The page of the group at that index with its rows.
    QScrollArea* MakePage(int index);
    // Makes the page at that index in place of its bare place, the first time, and shows it.
    void ShowPage(int index);
    void BuildRow(QWidget* content, Var::Variavel& variable, int row);
    QWidget* CreateEditor(QWidget* content, Var::Variavel& variable, const QString& label, int top);
    // The "Configurar..." button of a variable edited in a dialog.
    QPushButton* CreateDialogButton(QWidget* content, Var::Variavel& variable, int top,
                                    void (EquipPages::*click)(QPushButton*));
    void Register(QWidget* editor, Var::Variavel& variable, bool showsValue);
    // The registered editor that is `widget` or holds it.
    QWidget* EditorOf(QObject* widget) const;
    void Commit(QWidget* editor, Editor& entry);
    void ApplyColour(QWidget* editor, Var::Variavel& variable);
    void ScrollPage(QScrollArea* page, int wheelDelta);

    QTabBar* tbEquip_;
    QStackedWidget* pcEquip_;
    QWidget* focusSink_;
    QWidget* dialogOwner_;
    Equipamento* equip_ = nullptr;
    // Which pages have their rows.
    std::vector<bool> built_;
    std::unordered_map<const QWidget*, Editor> editors_;
    // Variables whose failed read the check reported, and those it found beyond the block (their
    // rows get no editor).
    std::unordered_set<const Var::Variavel*> reported_;
    std::unordered_set<const Var::Variavel*> unreadable_;
    // Set while pages are built or torn down: focus and change events then commit nothing.
    bool quiet_ = true;
};
