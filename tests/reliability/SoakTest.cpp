// One simulated week of polls, one per second, through the real window and its poll cycle.
// A scripted source plays interfaces that come and go among a fixed set of indexes, counters
// that wrap, idle seconds and bursts close to 2^32 octets in one second; every simulated hour
// the vanished adapters are removed with the Remove command. An independent model, fed the
// amounts the script generated rather than the counter readings, says what every record must
// hold; the heap must not grow once the first hour has passed.

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include "window/LabeledEdit.h"
#include "window/LocaleFormat.h"
#include "window/MainFormUnit.h"
#include "window/TabSet.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUENMARA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENMARA_ASAN 1
#endif
#endif
#ifdef QUENMARA_ASAN
// From the sanitizer runtime; GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using quenmara::MIB_IFROW;
using quenmara::MIB_IPADDRROW;
using quenmara::TTraffic;

namespace {

constexpr int kHour = 3600;
constexpr int kPolls = 7 * 24 * kHour;
// Interfaces 1 and 2 stay for the whole run, so the list always keeps a selection after a
// Remove; 3 to 8 come and go.
constexpr std::uint32_t kSteadyIndexes = 2;
constexpr std::uint32_t kIndexes = 8;
// What one more record or tab would leave behind is several hundred bytes; a leak of one per
// Remove or a few bytes per poll over the run is far above this.
constexpr long long kHeapGrowthBound = 64 * 1024;

// Bytes the program has allocated and not yet freed.
long long HeapInUse() {
#ifdef QUENMARA_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

long long ResidentBytes() {
    long long pages = 0;
    long long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The amounts of one second on one interface, as the script decides them.
struct Second {
    std::uint32_t in = 0;
    std::uint32_t out = 0;
};

// The interfaces of the simulated machine and the table the source hands out.
class WeekSource : public quenmara::InterfaceSource {
public:
    WeekSource() {
        for (std::uint32_t index = 1; index <= kIndexes; ++index) {
            m_present[index] = index <= kSteadyIndexes;
            m_rows[index] = freshRow(index);
            MIB_IPADDRROW address;
            address.dwAddr = 10u | index << 24; // 10.0.0.index, first octet lowest
            address.dwIndex = index;
            m_addresses.push_back(address);
        }
    }

    bool ReadInterfaceTable(quenmara::TMIBIfArray& table) override {
        table = m_table;
        return true;
    }

    bool ReadAddressTable(quenmara::TMibIPAddrArray& table) override {
        table = m_addresses;
        return true;
    }

    // Plays one second: interfaces come and go, every present one moves its counters on.
    // Returns the amounts of the second for each index present in the table.
    const std::map<std::uint32_t, Second>& advance() {
        m_second.clear();
        m_table.clear();
        for (std::uint32_t index = 1; index <= kIndexes; ++index) {
            if (index > kSteadyIndexes && chance(1.0 / 1200)) {
                m_present[index] = !m_present[index];
                // A new interface under an old index starts from counters of its own.
                if (m_present[index])
                    m_rows[index] = freshRow(index);
            }
            if (!m_present[index])
                continue;
            MIB_IFROW& row = m_rows[index];
            const Second amount{amountOfOneSecond(), amountOfOneSecond()};
            // The counters are 32 bits wide and wrap, as the 32-bit platform table's do.
            row.dwInOctets = static_cast<std::uint32_t>(row.dwInOctets + amount.in);
            row.dwOutOctets = static_cast<std::uint32_t>(row.dwOutOctets + amount.out);
            m_second[index] = amount;
            m_table.push_back(row);
        }
        // The platform promises no order: new adapters must be appended in table order,
        // whatever it is.
        std::shuffle(m_table.begin(), m_table.end(), m_random);
        return m_second;
    }

    const quenmara::TMIBIfArray& table() const { return m_table; }

private:
    bool chance(double probability) {
        return std::uniform_real_distribution<double>(0, 1)(m_random) < probability;
    }

    std::uint32_t amountOfOneSecond() {
        const double pick = std::uniform_real_distribution<double>(0, 1)(m_random);
        if (pick < 0.3)
            return 0;     // idle: lowers neither the average nor the peak
        if (pick < 0.302) // a burst: the most a 32-bit counter can tell apart in one second
            return 0xFFFF'FFFFu - std::uniform_int_distribution<std::uint32_t>(0, 4096)(m_random);
        return std::uniform_int_distribution<std::uint32_t>(1, 125'000'000)(m_random);
    }

    MIB_IFROW freshRow(std::uint32_t index) {
        MIB_IFROW row;
        row.dwIndex = index;
        row.dwSpeed = 1'000'000'000;
        row.dwPhysAddrLen = 6;
        row.bPhysAddr = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(index)};
        row.counterBits = 32;
        // Anywhere in the counter's range, so wraps come early as well as late.
        row.dwInOctets = static_cast<std::uint32_t>(m_random());
        row.dwOutOctets = static_cast<std::uint32_t>(m_random());
        const std::string name = "if" + std::to_string(index);
        std::copy(name.begin(), name.end(), row.bDescr.begin());
        row.dwDescrLen = static_cast<std::uint32_t>(name.size() + 1);
        return row;
    }

    std::mt19937_64 m_random{20240607};
    std::map<std::uint32_t, bool> m_present;
    std::map<std::uint32_t, MIB_IFROW> m_rows;
    std::map<std::uint32_t, Second> m_second;
    quenmara::TMIBIfArray m_table;
    quenmara::TMibIPAddrArray m_addresses;
};

// What a record must show, computed from the generated amounts alone.
struct Expected {
    std::uint32_t index = 0;
    bool connected = true;
    std::uint32_t activeFor = 0;
    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;
    std::uint32_t peakIn = 0;
    std::uint32_t peakOut = 0;
    std::uint32_t inSamples = 0;
    std::uint32_t outSamples = 0;

    std::uint32_t averageIn() const {
        return inSamples ? static_cast<std::uint32_t>(totalIn / inSamples) : 0;
    }
    std::uint32_t averageOut() const {
        return outSamples ? static_cast<std::uint32_t>(totalOut / outSamples) : 0;
    }

    void count(const Second& second) {
        totalIn += second.in;
        totalOut += second.out;
        peakIn = std::max(peakIn, second.in);
        peakOut = std::max(peakOut, second.out);
        inSamples += second.in != 0;
        outSamples += second.out != 0;
    }
};

// The adapter list as it must be: one entry per tab, in tab order.
class Model {
public:
    // One poll: a known index is counted while connected and ages either way (a record once
    // disconnected stays so, also when its index comes back); an unknown one gets a fresh
    // entry, appended in table order; a connected one missing from the table is disconnected.
    void poll(const quenmara::TMIBIfArray& table, const std::map<std::uint32_t, Second>& amounts) {
        for (const MIB_IFROW& row : table) {
            if (Expected* entry = find(row.dwIndex)) {
                ++entry->activeFor;
                if (entry->connected)
                    entry->count(amounts.at(row.dwIndex));
            } else {
                m_entries.push_back(Expected{row.dwIndex});
            }
        }
        for (Expected& entry : m_entries) {
            if (!amounts.contains(entry.index))
                entry.connected = false;
        }
    }

    void remove(std::uint32_t index) {
        std::erase_if(m_entries, [index](const Expected& e) { return e.index == index; });
    }

    Expected* find(std::uint32_t index) {
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [index](const Expected& e) { return e.index == index; });
        return it == m_entries.end() ? nullptr : &*it;
    }

    const std::vector<Expected>& entries() const { return m_entries; }

private:
    std::vector<Expected> m_entries;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(source, adapters);
        form->show();
        tabs = form->findChild<TabSet*>(QStringLiteral("TrafficTabs"));
        remove = form->findChild<QPushButton*>(QStringLiteral("RemoveInactiveButton"));
        ASSERT_NE(tabs, nullptr);
        ASSERT_NE(remove, nullptr);
    }

    // Every tab against the model, in order.
    void compareWithModel(int second) {
        const auto& entries = model.entries();
        ASSERT_EQ(tabs->itemCount(), static_cast<int>(entries.size())) << "at second " << second;
        ASSERT_EQ(adapters.size(), entries.size()) << "at second " << second;
        for (int i = 0; i < tabs->itemCount(); ++i) {
            const TTraffic* t = &adapters.at(static_cast<std::size_t>(i));
            const Expected& e = entries[static_cast<std::size_t>(i)];
            SCOPED_TRACE(::testing::Message()
                         << "tab " << i << ", if" << e.index << ", second " << second);
            ASSERT_EQ(t->IfIndex, e.index);
            EXPECT_EQ(t->Connected, e.connected);
            EXPECT_EQ(t->Running, e.connected);
            EXPECT_EQ(t->ActiveFor, e.activeFor);
            EXPECT_EQ(t->TotalIn, e.totalIn);
            EXPECT_EQ(t->TotalOut, e.totalOut);
            EXPECT_EQ(t->PeakInSec, e.peakIn);
            EXPECT_EQ(t->PeakOutSec, e.peakOut);
            EXPECT_EQ(t->InSamples, e.inSamples);
            EXPECT_EQ(t->OutSamples, e.outSamples);
            EXPECT_EQ(t->AvgInSec, e.averageIn());
            EXPECT_EQ(t->AvgOutSec, e.averageOut());
        }
    }

    // The Remove command on every disconnected adapter, each selected first as a user would.
    void removeVanished() {
        for (int i = tabs->itemCount() - 1; i >= 0; --i) {
            const TTraffic* t = &adapters.at(static_cast<std::size_t>(i));
            if (t->Connected)
                continue;
            const std::uint32_t index = t->IfIndex;
            tabs->setTabIndex(i);
            ASSERT_EQ(form->SelectedTraffic(), t);
            QTest::mouseClick(remove, Qt::LeftButton);
            QCoreApplication::sendPostedEvents();
            model.remove(index);
            ++removed;
        }
    }

    WeekSource source;
    Model model;
    quenmara::AdapterList adapters;
    std::unique_ptr<TMainForm> form;
    TabSet* tabs = nullptr;
    QPushButton* remove = nullptr;
    int removed = 0;
};

TEST_F(Soak, AWeekOfPollsKeepsExactFiguresAndAFlatHeap) {
    const auto start = std::chrono::steady_clock::now();
    long long heapAfterFirstHour = 0;
    long long residentAfterFirstHour = 0;
    // The steady interfaces are never missing, so their records count every second after the
    // one that created them; this sum needs no model at all.
    std::uint64_t steadyIn[kSteadyIndexes + 1] = {};
    std::uint64_t steadyOut[kSteadyIndexes + 1] = {};

    for (int second = 1; second <= kPolls; ++second) {
        const auto& amounts = source.advance();
        model.poll(source.table(), amounts);
        form->TimerTimer();
        // The program's event loop delivers what a poll posts (repaints, layout requests)
        // before the next tick. No loop runs here, and left undelivered they would pile up
        // and look like a leak.
        QCoreApplication::sendPostedEvents();
        if (second > 1) {
            for (std::uint32_t index = 1; index <= kSteadyIndexes; ++index) {
                steadyIn[index] += amounts.at(index).in;
                steadyOut[index] += amounts.at(index).out;
            }
        }

        if (second % kHour == 0) {
            // Compared before removing too, so the removed records are checked as well.
            compareWithModel(second);
            removeVanished();
            compareWithModel(second);
            ASSERT_FALSE(HasFailure()) << "stopping at second " << second;
            if (second == kHour) {
                heapAfterFirstHour = HeapInUse();
                residentAfterFirstHour = ResidentBytes();
            }
        }
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long heapAtEnd = HeapInUse();
    const long long residentAtEnd = ResidentBytes();
    std::printf("soak: %d polls in %.1f s; %d adapters removed; heap in use %lld -> %lld bytes "
                "(%+lld); resident %lld -> %lld KiB\n",
                kPolls, seconds, removed, heapAfterFirstHour, heapAtEnd,
                heapAtEnd - heapAfterFirstHour, residentAfterFirstHour / 1024,
                residentAtEnd / 1024);

    EXPECT_GT(removed, 50) << "the script should make adapters come and go all along";
    EXPECT_LE(heapAtEnd - heapAfterFirstHour, kHeapGrowthBound);

    for (std::uint32_t index = 1; index <= kSteadyIndexes; ++index) {
        const TTraffic* steady = adapters.FindTraffic(index);
        ASSERT_NE(steady, nullptr);
        EXPECT_EQ(steady->TotalIn, steadyIn[index]) << "if" << index;
        EXPECT_EQ(steady->TotalOut, steadyOut[index]) << "if" << index;
        EXPECT_GT(steady->TotalIn, std::uint64_t{1} << 40) << "a week's traffic reaches TiB";
    }

    // The shown figures follow the record, in 64 bits past 2^32.
    ASSERT_NE(form->SelectedTraffic(), nullptr);
    const Expected* shown = model.find(form->SelectedTraffic()->IfIndex);
    ASSERT_NE(shown, nullptr);
    const auto format = NumberFormatOf(QLocale());
    auto field = [this](const char* name) {
        return form->findChild<QLineEdit*>(QString::fromLatin1(name))->text().toStdString();
    };
    EXPECT_EQ(field("ledTotalIN"), quenmara::BytesToStr(shown->totalIn, format));
    EXPECT_EQ(field("ledPeakOUTSec"),
              quenmara::BytesToStr(shown->peakOut, format));
}

} // namespace
