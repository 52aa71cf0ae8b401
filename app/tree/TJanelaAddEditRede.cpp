/*
 * Builds the dialog for adding or renaming a network on the TJanelaPadrao frame. It shows a combo
 * of the interfaces that the plug-in packages describe, each item holding its package file name as
 * data, and a description field. In edit mode the combo is left empty and disabled, and the name
 * is filled in. OK closes the dialog with mrOk only once btOkClick's checks pass; the accessors
 * then read the choices.
 */
#include "app/tree/TJanelaAddEditRede.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>

#include "platform/MessageSink.h"
#include "plugins/contract/BrExports.h"

TJanelaAddEditRede::TJanelaAddEditRede(QWidget* owner, const QString& name, const PluginMap& plugins)
    : TJanelaPadrao(owner) {
    SetCaption(QStringLiteral("Adicionar rede"));
    SetClientSize(396, 170);

    CreateLabel(QStringLiteral("Protocolo / Interface:"), QRect(16, 46, 130, 20));
    cbInterface_ = new QComboBox(this);
    cbInterface_->setObjectName(QStringLiteral("cbInterface"));
    cbInterface_->setEditable(false);
    cbInterface_->setGeometry(150, 44, 230, 22);
    CreateLabel(QStringLiteral("Descrição:"), QRect(16, 82, 130, 20));
    edDesc_ = new QLineEdit(this);
    edDesc_->setObjectName(QStringLiteral("edDesc"));
    edDesc_->setGeometry(150, 80, 230, 22);
    connect(CreateOkCancel(QStringLiteral("OK"), 128).ok, &QPushButton::clicked, this,
            &TJanelaAddEditRede::btOkClick);

    if (!name.isEmpty()) {
        editMode_ = true;
        edDesc_->setText(name);
        // The combo is never filled in edit mode, so its index stays -1 and both interface
        // accessors return empty strings.
        cbInterface_->setEnabled(false);
    } else {
        // The map is ordered by file name; a package that cannot describe itself is left out.
        for (const auto& [fileName, package] : plugins) {
            if (!package || !package->HasExport(contract::kGetInterfaceDescription)) continue;
            // The file name is stored as item data, which is what PackageFileName reads back.
            cbInterface_->addItem(package->GetInterfaceDescription(), fileName);
        }
        // No interface is preselected, so the user must pick one before OK is accepted.
        cbInterface_->setCurrentIndex(-1);
    }
}

QString TJanelaAddEditRede::InterfaceDescription() const {
    return cbInterface_->currentIndex() < 0 ? QString() : cbInterface_->currentText();
}

QString TJanelaAddEditRede::PackageFileName() const {
    return cbInterface_->currentIndex() < 0 ? QString() : cbInterface_->currentData().toString();
}

QString TJanelaAddEditRede::Description() const {
    return edDesc_->text();
}

void TJanelaAddEditRede::btOkClick() {
    // The interface is checked in add mode only, since the combo is empty when editing.
    if (!editMode_ && cbInterface_->currentIndex() < 0) {
        platform::showError(QStringLiteral("Por favor, escolha um Protocolo/Interface."));
        return;
    }
    // Only an empty text is refused; a description made of blanks passes.
    if (edDesc_->text().isEmpty()) {
        platform::showError(QStringLiteral("Por favor, digite uma descrição para a interface."));
        return;
    }
    done(mrOk);
}
