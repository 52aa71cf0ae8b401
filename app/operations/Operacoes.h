#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// What a run does to each equipment. Codes outside the four do nothing.
enum class Operacao : std::int32_t {
    ReadData = 0,
    WriteData = 1,
    ResetDevice = 2,
    AdjustClock = 3,
};

// The ordered list of operations of one run.
class Operacoes {
public:
    Operacoes() = default;
    Operacoes(std::initializer_list<Operacao> list) : items_(list) {}

    void Add(Operacao op) { items_.push_back(op); }
    // An index not below Count() raises std::out_of_range.
    Operacao Get(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<Operacao> items_;
};
