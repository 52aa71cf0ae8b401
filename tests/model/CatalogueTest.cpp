/*
 * Tests the global template catalogue ListaTemplatesGlobal and the equipment list ListaEquips.
 * Catalogue tests write .eqp files into a temporary program folder, create the singleton with
 * Instance(), rescan with Reload() and query it with Count, Get and Find by id and data version.
 * The fixture destroys the singleton before and after each test, so the first Instance() in a test
 * scans the folder afresh. Errors raised during scans or lookups are caught as text, through
 * errorOf or a display override, and checked for the file they name. ListaEquips tests add,
 * remove, replace, clear and take equipment, both borrowed and owned.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "TemplateTestSupport.h"
#include "VariableTestSupport.h"
#include "model/Equipamento.h"
#include "model/ListaEquips.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/AnsiCodec.h"
#include "platform/ExceptionDisplay.h"

using test_support::TempProgramFolder;

namespace {

// Builds a root start tag with only the attributes the catalogue scan reads; root(7, 2) gives
// id_equip="7", v_dados="2" and nome_equip="M".
QString root(std::uint32_t id, std::uint32_t version, const QString& name = QStringLiteral("M")) {
    return QStringLiteral(
               R"(<?xml version="1.0"?><equipamento nome_equip="%1" id_equip="%2" firmware="1,10" v_dados="%3" tam_bloco="4"/>)")
        .arg(name)
        .arg(id)
        .arg(version);
}

// Lists entry file names in catalogue index order, so one comparison checks both which files were
// kept and the order of the scan.
QStringList fileNames(const ListaTemplatesGlobal& c) {
    QStringList names;
    for (std::uint32_t i = 0; i < c.Count(); ++i)
        names << c.Get(i).fileName;
    return names;
}

// Every test starts without a catalogue and leaves none behind.
class Catalogue : public ::testing::Test {
protected:
    // Destroying here as well as in TearDown means no catalogue built elsewhere can hide the
    // folder this test writes.
    void SetUp() override { ListaTemplatesGlobal::DestroyInstance(); }
    void TearDown() override { ListaTemplatesGlobal::DestroyInstance(); }
    TempProgramFolder folder;
};

}  // namespace

TEST_F(Catalogue, EmptyFolderAndReloadThatFindsNothing) {
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    EXPECT_EQ(c->Count(), 0u);
    EXPECT_FALSE(c->Find(0, 0));

    folder.Write(QStringLiteral("a.eqp"), root(7, 2));
    c->Reload();
    ASSERT_EQ(c->Count(), 1u);
    folder.Remove(QStringLiteral("a.eqp"));
    c->Reload();
    // The only file is gone, yet the entry stays: a reload that finds no file keeps what was
    // loaded before.
    EXPECT_EQ(c->Count(), 1u);
    EXPECT_EQ(ListaTemplatesGlobal::Instance(), c);
}

TEST_F(Catalogue, EntriesLookupsAndScanOrder) {
    folder.Write(QStringLiteral("b.eqp"), root(7, 2, QStringLiteral("Segundo")));
    folder.Write(QStringLiteral("A.eqp"), root(7, 2, QStringLiteral("Primeiro")));
    folder.Write(QStringLiteral("c.EQP"), root(7, 3));
    folder.Write(QStringLiteral("d.eqp"), root(4294967295u, 65536));
    folder.Write(QStringLiteral("notes.txt"), root(1, 1));
    folder.Write(QStringLiteral("e.eqp.bak"), root(1, 1));
    folder.Write(QStringLiteral(".hidden.eqp"), root(1, 1));
    ASSERT_TRUE(QDir(folder.Templates()).mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(folder.Templates()).mkpath(QStringLiteral("pasta.eqp")));
    folder.Write(QStringLiteral("sub/f.eqp"), root(1, 1));

    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    EXPECT_EQ(fileNames(*c), (QStringList{"A.eqp", "b.eqp", "c.EQP", "d.eqp"}));
    // A.eqp and b.eqp share id 7 and version 2; the scan sorts without regard to case, so A.eqp
    // comes first and is the one returned.
    const auto first = c->Find(7, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileName, u"A.eqp"_qs);
    EXPECT_EQ(first->nome_equip, u"Primeiro"_qs);
    EXPECT_EQ(first->firmware, u"1,10"_qs);
    EXPECT_EQ(c->Find(7, 3)->fileName, u"c.EQP"_qs);
    // The largest 32-bit id and a version above 16 bits must both come back whole.
    EXPECT_EQ(c->Find(4294967295u, 65536)->fileName, u"d.eqp"_qs);
    // 65538 is 65536 + 2, so a version cut to 16 bits would wrongly match the 7/2 entry.
    EXPECT_FALSE(c->Find(7, 65538));
    // Every file with id 1 and version 1 is excluded: wrong extension, a hidden name, a folder
    // named .eqp or a file in a subfolder.
    EXPECT_FALSE(c->Find(1, 1));
    // Four entries give indices 0 to 3, so Get(4) is one past the end.
    EXPECT_THROW(c->Get(4), std::out_of_range);
}

TEST_F(Catalogue, BadFileDuringFirstUseIsLeftOut) {
    folder.Write(QStringLiteral("a.eqp"), root(1, 1));
    // Removing the attribute text leaves b.eqp with no v_dados at all.
    folder.Write(QStringLiteral("b.eqp"), root(2, 1).replace(R"(v_dados="1")", ""));
    folder.Write(QStringLiteral("c.eqp"), root(3, 1));
    // The first Instance() call reports the bad file but still builds the catalogue.
    const QString message = test_support::errorOf([] { ListaTemplatesGlobal::Instance(); });
    EXPECT_TRUE(message.contains(u"v_dados"_qs) && message.contains(u"b.eqp"_qs)) << message.toStdString();
    // The catalogue stays, with every other file, and is not scanned again.
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    EXPECT_EQ(fileNames(*c), (QStringList{"a.eqp", "c.eqp"}));
}

TEST_F(Catalogue, BadFilesDuringReload) {
    folder.Write(QStringLiteral("a.eqp"), root(1, 1));
    folder.Write(QStringLiteral("z.eqp"), root(9, 1));
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    ASSERT_EQ(c->Count(), 2u);

    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"not a number", root(2, 1).replace(R"(id_equip="2")", R"(id_equip="dois")").toUtf8()},
        {"negative", root(2, 1).replace(R"(v_dados="1")", R"(v_dados="-1")").toUtf8()},
        {"no nome_equip", root(2, 1).replace(R"(nome_equip="M")", "").toUtf8()},
        {"not well-formed in the root's start", root(2, 1).toUtf8().replace("v_dados=", "v_dados")},
        {"empty", ""},
        {"bad UTF-8", root(2, 1).toUtf8().replace("\"M\"", "\"\xff\"")},
    };
    // Each case overwrites the same m.eqp, so after every reload the list must hold only the two
    // good files.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        folder.WriteBytes(QStringLiteral("m.eqp"), k.text);
        const QString message = test_support::errorOf([&] { c->Reload(); });
        EXPECT_TRUE(message.contains(u"m.eqp"_qs)) << message.toStdString();
        // The bad file alone is missing.
        EXPECT_EQ(fileNames(*c), (QStringList{"a.eqp", "z.eqp"}));
    }
    // Every bad file is named, each on its own line.
    folder.WriteBytes(QStringLiteral("n.eqp"), "");
    // m.eqp is still bad and n.eqp is empty; the message must list them in scan order, one line
    // each.
    const QStringList lines = test_support::errorOf([&] { c->Reload(); }).split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(u"m.eqp"_qs) && lines[1].contains(u"n.eqp"_qs))
        << lines.join(u'|').toStdString();
    EXPECT_EQ(fileNames(*c), (QStringList{"a.eqp", "z.eqp"}));
    folder.Remove(QStringLiteral("m.eqp"));
    folder.Remove(QStringLiteral("n.eqp"));
    // With both bad files gone the reload raises nothing and the entries are unchanged.
    c->Reload();
    EXPECT_EQ(fileNames(*c), (QStringList{"a.eqp", "z.eqp"}));
}

TEST_F(Catalogue, Windows1252Names) {
    // The euro sign has no ISO-8859-1 code, so reading it back means the declared Latin-1 text is
    // decoded as Windows-1252.
    folder.WriteBytes(QStringLiteral("a.eqp"),
                      platform::toAnsi(root(1, 1, QStringLiteral("Válvula €")))
                          .replace("version=\"1.0\"", "version=\"1.0\" encoding=\"ISO-8859-1\""));
    EXPECT_EQ(ListaTemplatesGlobal::Instance()->Get(0).nome_equip, u"Válvula €"_qs);
}

TEST_F(Catalogue, LookupsWhileAnotherThreadReloads) {
    for (int i = 0; i < 20; ++i)
        folder.Write(QStringLiteral("t%1.eqp").arg(i, 2, 10, QChar(u'0')), root(100 + i, 1));
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    // The reader counts any lookup that fails or returns another file while the main thread
    // reloads 30 times.
    std::thread reader([&] {
        while (!done) {
            for (int i = 0; i < 20; ++i) {
                const auto t = c->Find(100 + i, 1);
                if (!t || t->fileName != QStringLiteral("t%1.eqp").arg(i, 2, 10, QChar(u'0'))) ++misses;
            }
            // Index access runs alongside the reloads too, checked against the count just read.
            if (c->Count() > 0) (void)c->Get(0);
        }
    });
    for (int round = 0; round < 30; ++round)
        c->Reload();
    done = true;
    reader.join();
    // A reload publishes its entries at once: a lookup never sees a half-read folder.
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(c->Count(), 20u);
}

// The scan reads only each root's start tag, so a file cut after it is listed; a lookup must not
// hand it out in place of a good file of the same numbers, and says once what is wrong with it.
TEST_F(Catalogue, ALookupPassesOverAFileThatCannotBeReadAndNamesItOnce) {
    std::mutex mutex;
    QStringList named;
    // Lookups run on several threads, so the captured messages are guarded by a mutex.
    const platform::ExceptionDisplayOverride display([&](const QString& message) {
        std::lock_guard lock(mutex);
        named << message;
    });
    const auto namedCount = [&] {
        std::lock_guard lock(mutex);
        return named.size();
    };
    const QByteArray good =
        test_support::templateText(
            u"<grupos><grupo descricao=\"G\"><var tipo=\"separador\" descricao=\"\" default=\"\" "
            u"unidade=\"\" info=\"\" offset=\"0\"/></grupo></grupos>"_qs)
            .toUtf8();
    // Keeps the text up to 12 bytes past the start of <grupos>, ending inside the next tag: the
    // root start tag is whole, so the scan lists the file, but the document cannot be read.
    const QByteArray cut = good.left(good.indexOf("<grupos>") + 12);
    folder.WriteBytes(QStringLiteral("a.eqp"), cut);
    folder.WriteBytes(QStringLiteral("b.eqp"), good);
    folder.WriteBytes(QStringLiteral("c.eqp"),
                      QByteArray(good).replace("v_dados=\"2\"", "v_dados=\"3\"").replace("</grupo>", ""));
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    EXPECT_EQ(fileNames(*c), (QStringList{"a.eqp", "b.eqp", "c.eqp"}));
    // Listing alone names nothing; only a lookup finds out that a.eqp cannot be read.
    EXPECT_TRUE(named.isEmpty());

    // Lookups from several threads at once still name the file once.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Eight threads run 20 lookups each; all 160 must pass over a.eqp to b.eqp, yet a.eqp is named
    // just once.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const auto found = c->Find(7, 2);
                if (!found || found->fileName != u"b.eqp"_qs) ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(namedCount(), 1);
    EXPECT_TRUE(named[0].contains(u"'a.eqp'"_qs)) << named[0].toStdString();
    // The file handed out must really load as an equipment template.
    EXPECT_TRUE(Equipamento(c->Find(7, 2)->fileName).IsTemplateLoaded());

    // The only file of its numbers, or none readable among them: the first is given as it
    // stands, for its caller to say why it does not load, and nothing is named.
    EXPECT_EQ(c->Find(7, 3)->fileName, u"c.eqp"_qs);
    folder.WriteBytes(QStringLiteral("d.eqp"), cut);
    // A copy one byte longer than the cut file, and just as unreadable.
    folder.WriteBytes(QStringLiteral("e.eqp"), cut + "x");
    c->Reload();
    EXPECT_EQ(c->Find(7, 2)->fileName, u"b.eqp"_qs);
    folder.Remove(QStringLiteral("b.eqp"));
    c->Reload();
    // With a.eqp, d.eqp and e.eqp all unreadable, the first in scan order is returned and nothing
    // new is named.
    EXPECT_EQ(c->Find(7, 2)->fileName, u"a.eqp"_qs);
    EXPECT_EQ(namedCount(), 1);
    folder.Remove(QStringLiteral("d.eqp"));
    folder.Remove(QStringLiteral("e.eqp"));
    folder.WriteBytes(QStringLiteral("b.eqp"), good);
    c->Reload();

    // A rescan of unchanged files names nothing again; a file mended is found again, and one
    // broken anew, or gone, is named anew.
    EXPECT_EQ(c->Find(7, 2)->fileName, u"b.eqp"_qs);
    // a.eqp is still broken but unchanged since it was named, so the rescan stays silent.
    EXPECT_EQ(namedCount(), 1);
    folder.WriteBytes(QStringLiteral("a.eqp"), good);
    // Mended without a reload, a.eqp is found again at once and, first in order, wins over b.eqp.
    EXPECT_EQ(c->Find(7, 2)->fileName, u"a.eqp"_qs);
    // Anything after the root element makes the document not well-formed, so a.eqp is broken anew
    // and named a second time.
    folder.WriteBytes(QStringLiteral("a.eqp"), good + "<b/>");
    EXPECT_EQ(c->Find(7, 2)->fileName, u"b.eqp"_qs);
    EXPECT_EQ(namedCount(), 2);
    folder.Remove(QStringLiteral("a.eqp"));
    // a.eqp is still listed, since no reload has run; the first lookup names it as gone and the
    // second names nothing.
    EXPECT_EQ(c->Find(7, 2)->fileName, u"b.eqp"_qs);
    EXPECT_EQ(c->Find(7, 2)->fileName, u"b.eqp"_qs);
    ASSERT_EQ(namedCount(), 3);
    EXPECT_TRUE(named[2].contains(u"'a.eqp'"_qs)) << named[2].toStdString();
}

TEST(ListaEquipsTest, BorrowingAndOwning) {
    auto a = std::make_unique<Equipamento>();
    auto b = std::make_unique<Equipamento>();
    Equipamento outsider;
    {
        ListaEquips borrowed;
        borrowed.Add(a.get());
        borrowed.Add(b.get());
        borrowed.Add(a.get());  // duplicates are not tested
        EXPECT_EQ(borrowed.Count(), 3u);
        // Only the first a is removed and order is kept, leaving b then a.
        borrowed.Remove(a.get());
        EXPECT_EQ(borrowed.Get(0), b.get());
        EXPECT_EQ(borrowed.Get(1), a.get());
        // Removing or replacing equipment the list does not hold leaves it as it was.
        borrowed.Remove(&outsider);
        borrowed.Replace(&outsider, a.get());
        EXPECT_EQ(borrowed.Count(), 2u);
        borrowed.Replace(b.get(), &outsider);
        EXPECT_EQ(borrowed.Get(0), &outsider);
        EXPECT_EQ(borrowed.Get(1), a.get());
        // Get checks its index, and the test below also fixes the exact text of the error.
        EXPECT_THROW(borrowed.Get(2), std::out_of_range);
        try {
            borrowed.Get(2);
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
        // Clearing drops the borrowed pointers; left in the list, they would be deleted here while
        // a and b still own them.
        borrowed.Clear();
        EXPECT_EQ(borrowed.Count(), 0u);
    }
    // A list still holding equipment deletes them; the leak checker sees any it missed.
    ListaEquips owning;
    // Ownership is handed over three ways: a moved unique_ptr, a released raw pointer and a fresh
    // unique_ptr.
    owning.Add(std::move(a));
    owning.Add(b.release());
    owning.Add(std::make_unique<Equipamento>());
    EXPECT_EQ(owning.Count(), 3u);
}

// Removing and replacing find the first equal element however the list was changed before, the
// list holding one equipment several times or not at all.
TEST(ListaEquipsTest, RemoveAndReplaceFindTheFirstEqualElement) {
    Equipamento a;
    Equipamento b;
    Equipamento c;
    using Op = std::function<void(ListaEquips&)>;
    const auto remove = [](Equipamento& e) -> Op { return [&e](ListaEquips& l) { l.Remove(&e); }; };
    const auto replace = [](Equipamento& from, Equipamento& to) -> Op {
        return [&from, &to](ListaEquips& l) { l.Replace(&from, &to); };
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<Equipamento*> left;  // from the list a, b, a, c
    };
    // Traced from a, b, a, c: in "replaced then removed", replacing a turns the first a into c (c,
    // b, a, c), then removing c drops that first c, leaving b, a, c.
    const Case cases[] = {
        {"first of two", {remove(a)}, {&b, &a, &c}},
        {"both", {remove(a), remove(a), remove(a)}, {&b, &c}},
        {"last alone", {remove(c), remove(c)}, {&a, &b, &a}},
        {"between", {remove(b)}, {&a, &a, &c}},
        {"middle of three", {remove(c), remove(b)}, {&a, &a}},
        {"absent", {remove(c), remove(b), remove(a), remove(a), remove(b)}, {}},
        {"replaced then removed", {replace(a, c), remove(c)}, {&b, &a, &c}},
        {"replaced away", {replace(b, a), replace(b, c), remove(a)}, {&a, &a, &c}},
        {"replaced by itself", {replace(b, b), remove(b), remove(b)}, {&a, &a, &c}},
        {"cleared", {[](ListaEquips& l) { l.Clear(); }, remove(a)}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ListaEquips list;
        for (Equipamento* e : {&a, &b, &a, &c})
            list.Add(e);
        for (const Op& op : k.ops)
            op(list);
        std::vector<Equipamento*> left;
        for (std::uint32_t i = 0; i < list.Count(); ++i)
            left.push_back(list.Get(i));
        EXPECT_EQ(left, k.left);
        // Clearing before the list goes out of scope keeps it from deleting the stack objects a, b
        // and c.
        list.Clear();
    }
}

// A network's teardown takes every equipment at once: the caller owns them in list order, and the
// list left behind is empty and usable, holding nothing it would delete again.
TEST(ListaEquipsTest, TakeAllHandsEveryEquipmentOverInOrder) {
    ListaEquips list;
    std::vector<Equipamento*> added;
    for (int i = 0; i < 3; ++i) {
        // Created with new and handed to the list, which owns them until TakeAll.
        added.push_back(new Equipamento);
        list.Add(added.back());
    }
    // TakeAll returns owning pointers, so the three equipments are deleted when taken goes out of
    // scope.
    auto taken = list.TakeAll();
    EXPECT_EQ(list.Count(), 0u);
    ASSERT_EQ(taken.size(), 3u);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].get(), added[i]);
    // Gone from the list: removing or replacing them changes nothing.
    Equipamento other;
    list.Add(&other);
    list.Remove(taken[0].get());
    list.Replace(taken[1].get(), taken[2].get());
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Get(0), &other);
    // Clearing keeps the list from deleting other, which lives on the stack.
    list.Clear();
    // Taking from a list that never held anything gives an empty result.
    EXPECT_TRUE(ListaEquips().TakeAll().empty());
}
