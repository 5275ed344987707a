#pragma once

// The example's bookkeeping, apart from any video or terminal so that it can be tested: which
// frame each answer of the detector describes, the changes of state, and the alarm intervals.

#include <iterator>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sorva/ctd.hpp"

namespace tamper_watch {

// The three bits that process() can return, in the order they are printed.
struct StateFlag {
    sorva::ctd::TamperingState flag;
    const char* name;
};
inline constexpr StateFlag STATE_FLAGS[] = {{sorva::ctd::Defocus, "defocus"},
                                            {sorva::ctd::Occlusion, "occlusion"},
                                            {sorva::ctd::Displacement, "displacement"}};

inline std::string stateNames(int state) {
    std::string names;
    for (const StateFlag& entry : STATE_FLAGS) {
        if ((state & entry.flag) == entry.flag) {
            names += names.empty() ? "" : "+";
            names += entry.name;
        }
    }
    return names.empty() ? "none" : names;
}

// A run of consecutive frames with one state bit set, both ends included.
struct Alarm {
    sorva::ctd::TamperingState flag;
    long first;
    long last;
};

// The states of frames 0, 1, 2, ... in order.
class StateHistory {
  public:
    // True when the state differs from the previous frame's, and for frame 0.
    bool add(int state) {
        const long frame = count++;
        for (std::size_t i = 0; i < std::size(STATE_FLAGS); ++i) {
            if ((state & STATE_FLAGS[i].flag) == 0) {
                open[i] = -1;
            } else if (open[i] < 0) {
                open[i] = static_cast<long>(alarmList.size());
                alarmList.push_back({STATE_FLAGS[i].flag, frame, frame});
            } else {
                alarmList[static_cast<std::size_t>(open[i])].last = frame;
            }
        }
        const bool changed = frame == 0 || state != previous;
        previous = state;
        return changed;
    }

    long frames() const { return count; }

    // In the order the alarms began; one still set at the last frame ends there.
    const std::vector<Alarm>& alarms() const { return alarmList; }

  private:
    long count = 0;
    int previous = 0;
    long open[std::size(STATE_FLAGS)] = {-1, -1, -1};
    std::vector<Alarm> alarmList;
};

// process() answers for the frame passed one call earlier, and its first call for the first
// frame. This calls process(frame) for every frame that next(frame) yields, hands each answer
// to described(index, state) with the index of the frame it belongs to, and passes the last
// frame once more so that its own state comes out too. Returns the number of frames read.
template <class Next, class Process, class Described>
long feedStream(Next&& next, Process&& process, Described&& described) {
    cv::Mat frame;
    cv::Mat last;
    long read = 0;
    while (next(frame)) {
        const int state = process(frame);
        if (read > 0) {
            described(read - 1, state);
        }
        ++read;
        // A copy, not a swap: a capture may hand out a buffer that it overwrites later.
        frame.copyTo(last);
    }
    if (read > 0) {
        described(read - 1, process(last));
    }
    return read;
}

}  // namespace tamper_watch
