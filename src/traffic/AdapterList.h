#pragma once

// The adapters the monitor has seen, in the order it first saw them, and which one is shown.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/IPHLPAPI.h"
#include "traffic/TrafficUnit.h"

namespace quenmara {

// Told what changed in an AdapterList, so that a view can follow it. Positions are those in
// the list at the time of the call.
class AdapterListener {
public:
    virtual ~AdapterListener() = default;
    // count records were appended, the first of them at position first.
    virtual void AdaptersAppended(std::size_t first, std::size_t count) = 0;
    // The record at position was removed; the ones after it moved up by one.
    virtual void AdapterRemoved(std::size_t position) = 0;
    // Every record was removed.
    virtual void AdaptersCleared() = 0;
    // The caption, description or hardware address of the record at position changed.
    virtual void AdapterIdentityChanged(std::size_t position) = 0;
    // The selection moved to position, or to none (-1).
    virtual void SelectionChanged(int position) = 0;
};

// Owns one TTraffic per interface index, in first-seen order, and the selection: the record
// the window shows. The rules of a poll and of removing live here, so they hold whatever
// shows the list.
class AdapterList {
public:
    AdapterList() = default;
    AdapterList(const AdapterList&) = delete;
    AdapterList& operator=(const AdapterList&) = delete;

    // The listener is not owned; null for none.
    void SetListener(AdapterListener* listener) { m_listener = listener; }

    // Handlers the new records get, told when the user freezes or resumes one.
    void SetFreezeHandlers(TTrafficNotify onFreeze, TTrafficNotify onUnFreeze);

    struct PollResult {
        std::size_t added = 0;        // records created for interfaces seen for the first time
        std::size_t disconnected = 0; // records marked disconnected by this poll
    };

    // One poll over a table read whole: every record whose interface is in the table gets its
    // sample, and follows the interface's description, hardware address and IPv4 address
    // (read from addresses, at most once) while it is connected; an interface seen for the
    // first time gets a record at the end, and the first record is selected; a connected
    // record whose interface is missing is marked disconnected. A record once disconnected
    // stays so, even when its index comes back.
    PollResult Poll(const TMIBIfArray& table, AddressSnapshot& addresses);

    // A poll whose table could not be read: every record ages by one poll and keeps its last
    // readings, so the next poll that reads the table counts what passed meanwhile.
    void MissSample();

    // The record of interface ifIndex, or null. Changes nothing.
    TTraffic* FindTraffic(std::uint32_t ifIndex) const;

    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    TTraffic& at(std::size_t position) const { return *m_records.at(position); }

    // The selected record and its position, or null and -1.
    TTraffic* Selected() const;
    int SelectedIndex() const { return m_selected; }
    // Selects the record at position (-1: none). Selecting what is selected does nothing;
    // a position out of range is ignored.
    void Select(int position);

    // Removes the selected record when it is disconnected; a connected one stays. While
    // records remain one stays selected: the one before the removed record, or the last when
    // the first was removed. Returns whether a record was removed.
    bool RemoveSelected();
    // Removes every disconnected record at once, keeping the connected ones and their
    // figures. The selection stays on its record when that is kept, else moves as
    // RemoveSelected moves it. Returns how many were removed.
    std::size_t RemoveDisconnected();
    // Removes every record; nothing is selected.
    void Clear();

private:
    void Append(std::unique_ptr<TTraffic> record);

    std::vector<std::unique_ptr<TTraffic>> m_records;
    std::unordered_map<std::uint32_t, TTraffic*> m_byIndex;
    int m_selected = -1;
    AdapterListener* m_listener = nullptr;
    TTrafficNotify m_onFreeze;
    TTrafficNotify m_onUnFreeze;
};

} // namespace quenmara
