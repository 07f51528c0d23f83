// The small platform stand-ins: critical regions, the replaceable clock,
// alerts, the debugger trap and UTF-8 text objects.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/cfstring.h"
#include "platform/clock.h"
#include "platform/critical_region.h"
#include "platform/debugger.h"

namespace {

// The owner enters twice and a scoped lock adds a third hold, then one Exit drops back to one
// hold. Only the final Exit lets another thread in.
TEST(CriticalRegion, OwnerMayReenter) {
    platform::CriticalRegion region;
    region.Enter();
    region.Enter();
    { platform::CriticalRegionLock lock(region); }
    region.Exit();
    // Still held once: another thread must not get in.
    std::atomic<bool> entered{false};
    // This thread has to block in Enter until the main thread's last Exit, so entered stays false
    // until then.
    std::thread other([&] {
        region.Enter();
        entered = true;
        region.Exit();
    });
    // The 20 ms wait gives a region that wrongly admitted the other thread enough time to set the
    // flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    region.Exit();
    // Joining first ensures the other thread has finished its Enter and Exit before the flag is
    // read.
    other.join();
    EXPECT_TRUE(entered.load());
}

// Eight threads each enter 20000 times. Without exclusion, the unsynchronised increments would
// lose updates or push the in-region count above one.
TEST(CriticalRegion, ExcludesOtherThreads) {
    platform::CriticalRegion region;
    int inside = 0;
    int maxInside = 0;
    long total = 0;  // a plain counter: lost updates show missing exclusion
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                platform::CriticalRegionLock lock(region);
                // Records the highest number of threads seen inside at once; under exclusion it
                // can never exceed 1.
                maxInside = std::max(maxInside, ++inside);
                ++total;
                --inside;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // 8 threads × 20000 entries = 160000 increments, with none lost.
    EXPECT_EQ(total, 8 * 20000);
    EXPECT_EQ(maxInside, 1);
}

TEST(Clock, ManualClockReplacesAndRestores) {
    const uint64_t before = platform::MonotonicMilliseconds();
    {
        // While a ManualClock is alive, MonotonicMilliseconds returns its value instead of the
        // real clock.
        platform::ManualClock clock(500);
        EXPECT_EQ(platform::MonotonicMilliseconds(), 500u);
        // Advance adds to the current reading: 500 + 250 = 750.
        clock.Advance(250);
        EXPECT_EQ(platform::MonotonicMilliseconds(), 750u);
        {
            // The inner clock takes over for its scope, and its destructor must put back the outer
            // clock's 750 rather than the real clock.
            platform::ManualClock inner(10);  // nested clocks restore in turn
            EXPECT_EQ(platform::MonotonicMilliseconds(), 10u);
        }
        EXPECT_EQ(platform::MonotonicMilliseconds(), 750u);
    }
    const uint64_t after = platform::MonotonicMilliseconds();
    EXPECT_GE(after, before);  // the real clock again, still monotonic
    // After restoration the value comes from the real clock again, so it is no longer the manual
    // 750.
    EXPECT_NE(after, 750u);
}

TEST(Alert, ScriptedResponderAnswersAndIsRestored) {
    platform::Alert alert{"Header", "Body", "OK", "Cancel", ""};
    {
        std::vector<std::string> seen;
        // The responder replaces the alert display for its scope. It records the first four fields
        // joined with bars and always answers Alternate.
        platform::ScopedAlertResponder responder([&](const platform::Alert& a) {
            seen.push_back(a.header + "|" + a.message + "|" + a.defaultButton + "|" + a.alternateButton);
            return platform::AlertResponse::Alternate;
        });
        EXPECT_EQ(platform::DisplayAlert(alert), platform::AlertResponse::Alternate);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "Header|Body|OK|Cancel");
    }
    // Headless default: one line on standard error, no answer.
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::DisplayAlert(alert), platform::AlertResponse::NoAnswer);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Header"), std::string::npos);
    EXPECT_NE(err.find("Body"), std::string::npos);
    // The first newline must be the last character, so the report is exactly one line.
    EXPECT_EQ(err.find('\n'), err.size() - 1);
}

TEST(Debugger, DetectionIsReplaceableAndTrapHarmlessWhenDetached) {
    const bool real = platform::IsDebuggerAttached();
    // SetDebuggerDetector returns the detector it replaced; the test restores it at the end and
    // checks the answer matches the one from before.
    platform::DebuggerDetector previous = platform::SetDebuggerDetector([] { return false; });
    EXPECT_FALSE(platform::IsDebuggerAttached());
    platform::BreakIntoDebugger();  // no tracer: returns without a signal
    platform::SetDebuggerDetector([] { return true; });
    EXPECT_TRUE(platform::IsDebuggerAttached());
    platform::SetDebuggerDetector(previous);
    EXPECT_EQ(platform::IsDebuggerAttached(), real);
}

// Creation returns null for any byte sequence that isn't valid UTF-8, including overlong forms,
// surrogates, code points above U+10FFFF and five-byte forms. Length is counted in UTF-16 units,
// so code points above U+FFFF count as 2.
TEST(CFString, AcceptsOnlyValidUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
        std::size_t utf16Length;
    } cases[] = {
        {"", true, 0},
        {"plain", true, 5},
        {"\xc3\xbc", true, 1},               // U+00FC
        {"\xe2\x82\xac", true, 1},           // U+20AC
        {"\xf0\x9f\x8e\xac", true, 2},       // U+1F3AC: a surrogate pair
        {"\xf4\x8f\xbf\xbf", true, 2},       // U+10FFFF, the last code point
        {"\xc3", false, 0},                  // truncated
        {"\xc3(", false, 0},                 // bad continuation
        {"\x80", false, 0},                  // stray continuation
        {"\xc0\xaf", false, 0},              // overlong '/'
        {"\xe0\x80\xaf", false, 0},          // overlong
        {"\xed\xa0\x80", false, 0},          // surrogate U+D800
        {"\xf4\x90\x80\x80", false, 0},      // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false, 0},  // five-byte form
        {"ok\xff", false, 0},
    };
    for (const Case& c : cases) {
        // ScopedCFString releases the text when it leaves scope, on each loop pass.
        platform::ScopedCFString text(platform::CFStringCreateWithBytes(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(text != nullptr, c.valid) << testing::PrintToString(c.bytes);
        if (!text) continue;
        EXPECT_EQ(platform::CFStringGetLength(text.get()), c.utf16Length);
        // The stored UTF-8 size equals the input length, and the C string pointer reads back the
        // same bytes.
        EXPECT_EQ(platform::CFStringGetUTF8Size(text.get()), c.bytes.size());
        EXPECT_EQ(std::string(platform::CFStringGetCStringPtr(text.get())), c.bytes);
    }
    // A null C string yields no object.
    EXPECT_EQ(platform::CFStringCreateWithCString(nullptr), nullptr);
}

TEST(CFString, CopiesOutOnlyWhenTheBufferFitsAndCountsReferences) {
    platform::CFStringRef text = platform::CFStringCreateWithCString("abc");
    ASSERT_NE(text, nullptr);
    char small[3] = {'x', 'x', 'x'};
    // "abc" needs four bytes including the terminating NUL, so a three-byte buffer is refused and
    // left unchanged.
    EXPECT_FALSE(platform::CFStringGetCString(text, small, sizeof small));  // no room for the NUL
    EXPECT_EQ(small[0], 'x');
    char fits[4];
    EXPECT_TRUE(platform::CFStringGetCString(text, fits, sizeof fits));
    EXPECT_STREQ(fits, "abc");

    // CFRetain returns the same reference, raising the count to two, so the first release leaves
    // the text readable.
    EXPECT_EQ(platform::CFRetain(text), text);
    platform::CFRelease(text);
    EXPECT_STREQ(platform::CFStringGetCStringPtr(text), "abc");  // one reference left
    platform::CFRelease(text);
    // Releasing null is accepted and does nothing.
    platform::CFRelease(nullptr);
}

}  // namespace
