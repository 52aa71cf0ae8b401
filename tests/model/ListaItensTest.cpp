/*
 * Covers ListaItens: the id given at construction, items kept in the order added with duplicates,
 * item pointers that stay the same as the list grows, and std::out_of_range from Get for any index
 * at or past Count().
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/ListaItens.h"

using Lista::ListaItens;

namespace {

// Returns the out_of_range message from Get, or an empty string if Get did not throw, so a missing
// throw shows up as a mismatch.
std::string outOfRange(const ListaItens& l, std::uint32_t index) {
    try {
        l.Get(index);
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(ListaItens, ItemsInTheOrderAdded) {
    ListaItens l(7);
    EXPECT_EQ(l.GetId(), 7u);
    EXPECT_EQ(l.Count(), 0u);
    EXPECT_EQ(outOfRange(l, 0), "invalid vector<T> subscript");

    l.Add(u"Desligado"_qs, 0);
    l.Add(u"Ligado"_qs, 1);
    Lista::Item* first = l.Get(0);
    l.Add(u"Ligado"_qs, 1);  // repeats are kept
    l.Add(u"Máximo"_qs, 4294967295u);
    ASSERT_EQ(l.Count(), 4u);
    EXPECT_EQ(l.Get(0), first);  // items keep their addresses as the list grows
    EXPECT_EQ(l.Get(1)->descricao, u"Ligado"_qs);
    EXPECT_EQ(l.Get(2)->descricao, u"Ligado"_qs);
    EXPECT_NE(l.Get(1), l.Get(2));
    EXPECT_EQ(l.Get(3)->descricao, u"Máximo"_qs);
    EXPECT_EQ(l.Get(3)->valor, 4294967295u);
    EXPECT_EQ(outOfRange(l, 4), "invalid vector<T> subscript");
    // UINT32_MAX must also throw instead of wrapping to a valid index.
    EXPECT_EQ(outOfRange(l, UINT32_MAX), "invalid vector<T> subscript");
}
