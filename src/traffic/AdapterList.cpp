#include "traffic/AdapterList.h"

#include <algorithm>

namespace quenmara {

namespace {

// Where the selection goes when the selected record was removed and count records remain,
// position being where it stood among them: the strip's "previous tab" from there, so with
// A, B, C removing B selects A, removing A selects C and removing C selects A. While records
// remain one stays selected, so that the next refresh does not take them and their figures
// away.
int SelectionAfterRemoval(int position, int count) {
    if (count == 0)
        return -1;
    const int current = std::min(position, count - 1);
    if (count == 1)
        return current;
    return current == 0 ? count - 1 : current - 1;
}

} // namespace

void AdapterList::SetFreezeHandlers(TTrafficNotify onFreeze, TTrafficNotify onUnFreeze) {
    m_onFreeze = std::move(onFreeze);
    m_onUnFreeze = std::move(onUnFreeze);
}

AdapterList::PollResult AdapterList::Poll(const TMIBIfArray& table, AddressSnapshot& addresses) {
    for (const auto& record : m_records) {
        if (record->Connected)
            record->Seen = false;
    }

    PollResult result;
    const std::size_t firstNew = m_records.size();
    std::vector<const TTraffic*> renamed;
    for (const MIB_IFROW& row : table) {
        if (TTraffic* traffic = FindTraffic(row.dwIndex)) {
            traffic->Seen = true;
            if (traffic->Connected && traffic->UpdateIdentity(row, addresses))
                renamed.push_back(traffic);
            traffic->UpdateCounters(row.dwInOctets, row.dwOutOctets, row.dwSpeed, row.counterBits);
            continue;
        }
        auto traffic = std::make_unique<TTraffic>(row, TTrafficNotify{}, addresses);
        traffic->Seen = true;
        traffic->OnFreeze = m_onFreeze;
        traffic->OnUnFreeze = m_onUnFreeze;
        Append(std::move(traffic));
        ++result.added;
    }

    for (const auto& record : m_records) {
        if (!record->Seen) {
            if (record->Connected)
                ++result.disconnected;
            record->MarkDisconnected();
        }
    }

    if (m_listener && !renamed.empty()) {
        for (std::size_t i = 0; i < firstNew; ++i) {
            if (std::find(renamed.begin(), renamed.end(), m_records[i].get()) != renamed.end())
                m_listener->AdapterIdentityChanged(i);
        }
    }
    if (result.added != 0) {
        if (m_listener)
            m_listener->AdaptersAppended(firstNew, result.added);
        // Every newly seen adapter brings the selection back to the first one.
        Select(0);
    }
    return result;
}

void AdapterList::MissSample() {
    for (const auto& record : m_records)
        record->MissSample();
}

TTraffic* AdapterList::FindTraffic(std::uint32_t ifIndex) const {
    const auto found = m_byIndex.find(ifIndex);
    return found == m_byIndex.end() ? nullptr : found->second;
}

TTraffic* AdapterList::Selected() const {
    return m_selected < 0 ? nullptr : m_records[static_cast<std::size_t>(m_selected)].get();
}

void AdapterList::Select(int position) {
    if (position == m_selected || position < -1 || position >= static_cast<int>(size()))
        return;
    m_selected = position;
    if (m_listener)
        m_listener->SelectionChanged(position);
}

bool AdapterList::RemoveSelected() {
    const TTraffic* selected = Selected();
    if (!selected || selected->Connected)
        return false;
    const auto position = static_cast<std::size_t>(m_selected);
    m_byIndex.erase(selected->IfIndex);
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(position));
    // The selected record is gone; nothing may point at it while the listener runs.
    m_selected = -1;
    if (m_listener)
        m_listener->AdapterRemoved(position);
    Select(SelectionAfterRemoval(static_cast<int>(position), static_cast<int>(size())));
    return true;
}

std::size_t AdapterList::RemoveDisconnected() {
    const TTraffic* selected = Selected();
    int keptBeforeSelected = 0;
    bool selectedKept = false;
    std::vector<std::unique_ptr<TTraffic>> kept;
    kept.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        auto& record = m_records[i];
        if (record->Connected) {
            if (record.get() == selected)
                selectedKept = true;
            else if (static_cast<int>(i) < m_selected)
                ++keptBeforeSelected;
            kept.push_back(std::move(record));
            continue;
        }
        m_byIndex.erase(record->IfIndex);
    }
    const std::size_t removed = m_records.size() - kept.size();
    m_records = std::move(kept);
    if (removed == 0)
        return 0;
    m_selected = -1;
    // One reset rather than one call per removed record: a container host can leave
    // thousands of vanished adapters behind.
    if (m_listener) {
        m_listener->AdaptersCleared();
        if (!m_records.empty())
            m_listener->AdaptersAppended(0, m_records.size());
    }
    if (selected != nullptr) {
        Select(selectedKept ? keptBeforeSelected
                            : SelectionAfterRemoval(keptBeforeSelected, static_cast<int>(size())));
    }
    return removed;
}

void AdapterList::Clear() {
    m_selected = -1;
    m_byIndex.clear();
    m_records.clear();
    if (m_listener)
        m_listener->AdaptersCleared();
}

void AdapterList::Append(std::unique_ptr<TTraffic> record) {
    m_byIndex.emplace(record->IfIndex, record.get());
    m_records.push_back(std::move(record));
}

} // namespace quenmara
