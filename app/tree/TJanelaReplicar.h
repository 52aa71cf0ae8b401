#pragma once

#include "app/widgets/TJanelaPadrao.h"

class BalloonHint;
class QCheckBox;
class QSpinBox;

// Asks how many copies of an equipment to make and whether to give them addresses.
class TJanelaReplicar : public TJanelaPadrao {
    Q_OBJECT
public:
    static constexpr int kMaxQuantidade = 2147483646;
    static constexpr int kHintMs = 15000;

    explicit TJanelaReplicar(QWidget* owner = nullptr);

    int Quantidade() const;
    bool ConfigurarEnderecos() const;
    BalloonHint* bhAviso() const { return bhAviso_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void cbEndClick();

    QSpinBox* seQuantidade_ = nullptr;
    QCheckBox* cbEnd_ = nullptr;
    BalloonHint* bhAviso_ = nullptr;
};
