/*
 * Runs a list of operations on each equipment of a list on a worker thread, reporting each row's
 * status and progress to the operations dialog. Execute waits until the dialog's rows are ready,
 * then goes through the equipment in order, checking for a cancel before each one. For each
 * equipment the operations run in order until one fails, and reads and writes move the data block
 * in chunks no larger than the interface allows. Dialog updates, flag changes and equipment
 * replacement are handed to the GUI thread through platform::synchronize.
 */
#include "app/operations/OperacoesThread.h"

#include <vector>

#include "app/operations/TJanelaOperacoes.h"
#include "app/tree/Rede.h"
#include "model/Equipamento.h"
#include "model/ListaEquips.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/HandOver.h"

namespace {

constexpr int kBlack = TJanelaOperacoes::kBlack;
constexpr int kRed = TJanelaOperacoes::kRed;
constexpr int kGreen = TJanelaOperacoes::kGreen;

// The message of the program's own error type when it is one, else the what() text read in the
// local 8-bit encoding.
QString messageOf(const std::exception& e) {
    if (const auto* error = dynamic_cast<const platform::Error*>(&e)) return error->message();
    return QString::fromLocal8Bit(e.what());
}

// Chunks of a block: how many, and the percentage shown after chunk j.
std::uint32_t chunkCount(std::uint32_t size, std::uint32_t blk) {
    // How many blk-sized chunks cover size, the last possibly short; a size of 0 gives none.
    return size / blk + (size % blk != 0 ? 1 : 0);
}

int chunkPercent(std::uint32_t n, std::uint32_t j) {
    // Truncated percentage after chunk j of n: with n = 4, j = 0 gives 25 and j = 3 gives 100.
    return static_cast<int>(100.0 / n * (j + 1));
}

}  // namespace

OperacoesThread::OperacoesThread(bool createSuspended, Rede* rede, ListaEquips* equips, Operacoes* ops,
                                 TJanelaOperacoes* dialog, ReplacedCallback onReplaced)
    : rede_(rede), equips_(equips), ops_(ops), dialog_(dialog), onReplaced_(std::move(onReplaced)) {
    // Unless created suspended, the thread starts before the constructor returns, after every
    // member is set.
    if (!createSuspended) Start();
}

OperacoesThread::~OperacoesThread() {
    WaitFor();
}

void OperacoesThread::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void OperacoesThread::WaitFor() {
    if (!thread_.joinable()) return;
    // Waits through platform::waitServing until Execute has set finished_, and only then joins.
    platform::waitServing([this] { return finished_.load(); });
    thread_.join();
}

void OperacoesThread::SetStatus(const QString& text, int row, int color) {
    // Kept in members for the call on the GUI thread to read; SetProgress reports on the row saved
    // here.
    statusText_ = text;
    row_ = row;
    statusColor_ = color;
    platform::synchronize([this] { dialog_->ShowRowStatus(row_, statusText_, statusColor_); });
}

void OperacoesThread::SetProgress(int percent) {
    percent_ = percent;
    platform::synchronize([this] { dialog_->ShowRowProgress(row_, percent_); });
}

void OperacoesThread::Execute() {
    try {
        // The dialog builds its rows before the run starts; a cancel ends the wait all the same.
        while (!dialog_->rowsReady && !dialog_->cancelRequested)
            std::this_thread::yield();
        const std::uint32_t count = equips_->Count();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (dialog_->cancelRequested) break;
            ProcessEquipment(equips_->Get(i), static_cast<int>(i));
        }
        // Reached after a cancel too, so the dialog is told the run ended either way.
        platform::synchronize([this] { dialog_->EndRun(); });
    } catch (...) {
        // Only a GUI thread that has gone away ends up here: nobody is left to tell.
    }
    // Set even after an exception, so WaitFor's wait can end.
    finished_ = true;
}

void OperacoesThread::ProcessEquipment(Equipamento* equip, int row) {
    bool failed = false;
    // Later operations are skipped once one fails; a thrown error also counts as a failure and is
    // shown in red.
    for (int k = 0; k < ops_->Count() && !failed; ++k) {
        try {
            failed = !RunStep(ops_->Get(k), equip, row);
        } catch (const std::exception& e) {
            failed = true;
            SetStatus(QStringLiteral("Erro: ") + messageOf(e), row, kRed);
            SetFlags(equip, [](Equipamento& e) { e.commOk = false; });
        }
    }
    // Only an equipment on which every operation succeeded is shown done at 100% and loses its
    // modified mark.
    if (failed) return;
    SetStatus(QStringLiteral("Concluído"), row, kGreen);
    SetProgress(100);
    SetFlags(equip, [](Equipamento& e) { e.modified = false; });
}

bool OperacoesThread::RunStep(Operacao op, Equipamento*& equip, int row) {
    BrInterface& iface = *rede_->iface;
    switch (op) {
        case Operacao::ReadData:
            return ReadData(equip, row);
        case Operacao::WriteData:
            return WriteData(*equip, row);
        case Operacao::ResetDevice:
            SetStatus(QStringLiteral("Resetando..."), row, kBlack);
            if (!iface.Reset(equip->GetAddress())) {
                SetStatus(QStringLiteral("Erro ao resetar equipamento"), row, kRed);
                return false;
            }
            return true;
        case Operacao::AdjustClock:
            SetStatus(QStringLiteral("Ajustando relógio..."), row, kBlack);
            if (!iface.SetClock(equip->GetAddress(), platform::now())) {
                SetStatus(QStringLiteral("Erro ajustando relógio"), row, kRed);
                return false;
            }
            return true;
    }
    return true;
}

bool OperacoesThread::ReadData(Equipamento*& equip, int row) {
    std::unique_ptr<Equipamento> converted;
    // VerifyEquipment may hand back an equipment converted to the device's data version; the data
    // is then read into that one.
    if (!VerifyEquipment(*equip, row, Mode::Upload, converted)) {
        SetFlags(equip, [](Equipamento& e) { e.commOk = false; });
        return false;
    }
    SetStatus(QStringLiteral("Lendo dados..."), row, kBlack);
    if (!ReadChunks(converted ? *converted : *equip, row)) {
        SetFlags(equip, [](Equipamento& e) { e.commOk = false; });
        return false;
    }
    // The converted equipment takes the old one's place only after a full read; this also repoints
    // equip.
    if (converted) ReplaceEquipment(equip, std::move(converted), row);

    EQUIPINFO info;
    // A failed info read here does not fail the step; a changed location calls KeepRowTexts for
    // the row first.
    if (rede_->iface->ReadInfo(equip->GetAddress(), &info))
        SetFlags(equip, [&](Equipamento& e) {
            if (e.location != info.location) dialog_->KeepRowTexts(row);
            e.location = info.location;
        });
    return true;
}

bool OperacoesThread::WriteData(Equipamento& equip, int row) {
    std::unique_ptr<Equipamento> copy;
    if (!VerifyEquipment(equip, row, Mode::Download, copy)) {
        SetFlags(&equip, [](Equipamento& e) { e.commOk = false; });
        return false;
    }
    // With a converted copy, the copy gets the CRC and is written; the project's equipment is not
    // written from.
    Equipamento& source = copy ? *copy : equip;
    SetStatus(QStringLiteral("Calculando e escrevendo CRC..."), row, kBlack);
    source.UpdateCrc();
    SetStatus(QStringLiteral("Escrevendo dados..."), row, kBlack);
    if (!WriteChunks(source)) {
        SetStatus(QStringLiteral("Timeout ao escrever dados"), row, kRed);
        SetFlags(&equip, [](Equipamento& e) { e.commOk = false; });
        return false;
    }
    return true;
}

bool OperacoesThread::MoveChunks(
    std::uint32_t size, const std::function<bool(std::uint32_t offset, std::uint32_t length)>& move) {
    // A block size below 1 raises an error, which ProcessEquipment shows in red.
    const int maxBlock = rede_->iface->MaxBlockSize();
    if (maxBlock < 1)
        throw platform::Error(
            QStringLiteral("a interface informou um tamanho de bloco inválido (%1).").arg(maxBlock));
    const auto blk = static_cast<std::uint32_t>(maxBlock);
    const std::uint32_t n = chunkCount(size, blk);
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t offset = j * blk;
        // All chunks but the last are blk long: size 10 with blk 4 moves 4, 4 and 2 bytes at
        // offsets 0, 4 and 8.
        if (!move(offset, j + 1 < n ? blk : size - offset)) return false;
        SetProgress(chunkPercent(n, j));
    }
    return true;
}

bool OperacoesThread::ReadChunks(Equipamento& target, int row) {
    const std::uint32_t size = target.GetBlockSize();
    // The block is gathered whole and copied into the equipment only when every chunk arrived, so
    // a timeout leaves its data as it was.
    std::vector<std::uint8_t> buffer(size);
    const bool read = MoveChunks(size, [&](std::uint32_t offset, std::uint32_t length) {
        return rede_->iface->ReadBlock(target.GetAddress(), static_cast<int>(offset),
                                       static_cast<int>(length), buffer.data() + offset);
    });
    if (!read) {
        SetStatus(QStringLiteral("Timeout ao ler dados ") + QString::number(size), row, kRed);
        return false;
    }
    target.CopyDataFromBuffer(buffer);
    return true;
}

bool OperacoesThread::WriteChunks(Equipamento& source) {
    return MoveChunks(source.GetBlockSize(), [&](std::uint32_t offset, std::uint32_t length) {
        const std::unique_ptr<std::uint8_t[]> chunk = source.GetDataChunk(offset, length);
        return rede_->iface->WriteBlock(source.GetAddress(), static_cast<int>(offset), chunk.get(),
                                        static_cast<int>(length));
    });
}

bool OperacoesThread::VerifyEquipment(Equipamento& equip, int row, Mode mode,
                                      std::unique_ptr<Equipamento>& converted) {
    SetStatus(QStringLiteral("Verificando..."), row, kBlack);
    EQUIPINFO info;
    if (!rede_->iface->ReadInfo(equip.GetAddress(), &info)) {
        SetStatus(QStringLiteral("Impossível ler informações!"), row, kRed);
        return false;
    }
    SetStatus(QStringLiteral("Validando..."), row, kBlack);
    if (info.equipId != equip.equipId) {
        SetStatus(QStringLiteral("Equipamento com ID diferente do projeto."), row, kRed);
        return false;
    }
    // Same ID and data version: no conversion is needed, and converted stays null.
    if (std::uint32_t{info.dataVersion} == equip.dataVersion) return true;

    SetStatus(QStringLiteral("Convertendo dados..."), row, kBlack);
    try {
        // The template for the device's ID and version is loaded, and the new equipment converts
        // from the project's one, told whether this is a write.
        const auto entry = ListaTemplatesGlobal::Instance()->Find(info.equipId, info.dataVersion);
        if (entry) {
            auto fresh = std::make_unique<Equipamento>(entry->fileName);
            if (fresh->IsTemplateLoaded() && fresh->ConvertFrom(equip, mode == Mode::Download)) {
                converted = std::move(fresh);
                return true;
            }
        }
    } catch (const std::exception&) {
        // told below like every other reason the conversion cannot be made
    }
    SetStatus(QStringLiteral("Impossível converter os dados!"), row, kRed);
    return false;
}

void OperacoesThread::ReplaceEquipment(Equipamento*& equip, std::unique_ptr<Equipamento> newEquip, int row) {
    // On the GUI thread, the network's list, and the run's list when it is a different one, get
    // the new equipment. Then equip is repointed, and the old equipment is deleted when the call
    // ends, after onReplaced_ has seen both.
    platform::synchronize([&] {
        dialog_->KeepRowTexts(row);
        Equipamento* const oldEquip = equip;
        rede_->equips->Replace(oldEquip, newEquip.get());
        if (equips_ != rede_->equips.get()) equips_->Replace(oldEquip, newEquip.get());
        equip = newEquip.release();
        const std::unique_ptr<Equipamento> gone(oldEquip);
        if (onReplaced_) onReplaced_(oldEquip, equip);
    });
}

void OperacoesThread::SetFlags(Equipamento* equip, const std::function<void(Equipamento&)>& change) {
    platform::synchronize([&] { change(*equip); });
}
