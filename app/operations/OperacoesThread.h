#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "app/operations/Operacoes.h"

class Equipamento;
class ListaEquips;
class TJanelaOperacoes;
struct Rede;

// The worker of one run: takes each equipment of the list in turn through the operations, and
// reaches the dialog and the project's lists only through synchronous hand-overs to the GUI
// thread. Everything it is given is borrowed and must outlive the run; the dialog guarantees that
// by closing only once the run has ended.
//
// A read that needs another layout version converts the equipment privately and, once the whole
// block has been read into the new one, puts it in place of the old one in the network's list and
// in the run's list, on the GUI thread, then deletes the old one: whoever holds those lists holds
// the equipment through them. A write that needs another version writes a converted copy and leaves
// the project's equipment as it was.
class OperacoesThread {
public:
    // Called on the GUI thread after the new equipment took the old one's place in the lists and
    // just before the old one is deleted.
    using ReplacedCallback = std::function<void(Equipamento* oldEquip, Equipamento* newEquip)>;

    // Starts at once unless createSuspended; then Start() does.
    OperacoesThread(bool createSuspended, Rede* rede, ListaEquips* equips, Operacoes* ops,
                    TJanelaOperacoes* dialog, ReplacedCallback onReplaced = {});
    // Waits for the run, serving the hand-overs meanwhile.
    ~OperacoesThread();
    OperacoesThread(const OperacoesThread&) = delete;
    OperacoesThread& operator=(const OperacoesThread&) = delete;

    void Start();
    // Returns once the run has ended, serving the GUI thread's hand-overs meanwhile.
    void WaitFor();
    bool Finished() const { return finished_; }

    // Hand the values to the GUI thread and wait until the dialog shows them.
    void SetStatus(const QString& text, int row, int color);
    void SetProgress(int percent);

    enum class Mode { Upload, Download };
    // Whether the device at the equipment's address is that equipment, in the same layout
    // version; when only the version differs, `converted` receives the equipment converted to the
    // device's version (with every value when downloading) and the result is true.
    bool VerifyEquipment(Equipamento& equip, int row, Mode mode, std::unique_ptr<Equipamento>& converted);

private:
    void Execute();
    void ProcessEquipment(Equipamento* equip, int row);
    // One operation; false when it failed (its status shown). Exceptions are the caller's.
    bool RunStep(Operacao op, Equipamento*& equip, int row);
    bool ReadData(Equipamento*& equip, int row);
    bool WriteData(Equipamento& equip, int row);
    bool ReadChunks(Equipamento& target, int row);
    bool WriteChunks(Equipamento& source);
    // Runs move over the block in chunks of the interface's size, showing the progress after each;
    // false at the first chunk that fails.
    bool MoveChunks(std::uint32_t size,
                    const std::function<bool(std::uint32_t offset, std::uint32_t length)>& move);
    // On the GUI thread: newEquip takes equip's place in the lists and equip then points to it; the
    // row goes on showing the old one's texts.
    void ReplaceEquipment(Equipamento*& equip, std::unique_ptr<Equipamento> newEquip, int row);
    void SetFlags(Equipamento* equip, const std::function<void(Equipamento&)>& change);

    Rede* rede_;
    ListaEquips* equips_;
    Operacoes* ops_;
    TJanelaOperacoes* dialog_;
    ReplacedCallback onReplaced_;

    // The hand-over values, written by the worker before each hand-over.
    int row_ = 0;
    QString statusText_;
    int statusColor_ = 0;
    int percent_ = 0;

    std::atomic<bool> finished_{false};
    std::thread thread_;
};
