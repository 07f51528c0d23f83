/*
 * Drives GPUReportHelper::GetReport through scripted library, host and graphics-host objects, then
 * checks both the text it returns and how it treated those objects. All scripted objects of one
 * test share a single Counts record by reference. After the report, a test reads from it how many
 * effects were alive at once, how many were released, and how the library, host and graphics
 * reference counts moved. ScriptedHost hands out its ScriptedGL only when asked for
 * IID_VideoHostGL. ScriptedGL answers per effect name from its answers map, serves the host text
 * from text, length and copies, and logs every text request in calls.
 */
#include "services/gpu_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/qx_string.h"

namespace {

// What the scripted host answers for one effect.
struct GLAnswer {
    // The return value of GetEffectGLInfo. The expected report counts an effect as supporting
    // OpenGL only when this is true and bit 0 of byte4 is set.
    bool filled;
    unsigned char byte4;
};

// A running tally shared by every scripted object of one test; the tests read it once the report
// is done.
struct Counts {
    int effectsAlive = 0;
    // The high-water mark of effectsAlive, raised in the effect constructor. A value of 1 shows
    // that the report released each effect before it created the next.
    int mostAlive = 0;
    int effectsReleased = 0;
    int glAddRef = 0;
    // Counts Release calls rather than keeping a balance. libraryRefs and hostRefs, by contrast,
    // go up and down and are expected to end at 0.
    int glRelease = 0;
    int libraryRefs = 0;
    int hostRefs = 0;
};

class ScriptedEffect : public IVideoEffect {
public:
    ScriptedEffect(const char* name, Counts& counts) : m_pName(name), m_Counts(counts) {
        // Pre-increment, then max: creating a third effect while two are alive raises effectsAlive
        // to 3 and mostAlive to at least 3.
        m_Counts.mostAlive = std::max(m_Counts.mostAlive, ++m_Counts.effectsAlive);
    }
    HRESULT QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return ++m_nRefs; }
    unsigned long Release() override {
        // The count starts at 1 for the reference that CreateEffect hands over, so a single
        // Release deletes the effect and records it as released.
        if (--m_nRefs != 0) return m_nRefs;
        --m_Counts.effectsAlive;
        ++m_Counts.effectsReleased;
        delete this;
        return 0;
    }
    const char* GetName() override { return m_pName; }
    unsigned GetCaps() override { return 0; }
    bool EnumParam(unsigned, EffectParamSetup*) override { return false; }
    bool Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) override { return false; }
    const char* EnumPreset(unsigned) override { return nullptr; }
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override { return false; }

private:
    const char* m_pName;
    Counts& m_Counts;
    unsigned long m_nRefs = 1;
};

class ScriptedLibrary : public IEffectLibrary {
public:
    ScriptedLibrary(const char* name, std::vector<const char*> effects, Counts& counts)
        : m_pName(name), m_Effects(std::move(effects)), m_Counts(counts) {}
    HRESULT QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return ++m_Counts.libraryRefs; }
    unsigned long Release() override { return --m_Counts.libraryRefs; }
    const char* GetName() override { return m_pName; }
    IVideoEffect* CreateEffect(unsigned index) override {
        // Any index past the list yields nullptr, the only end marker this library gives. Each
        // effect is created holding one reference, which the caller has to Release.
        return index < m_Effects.size() ? new ScriptedEffect(m_Effects[index], m_Counts) : nullptr;
    }
    void OpenHelp(OpaqueWindowPtr*, unsigned) override {}
    IProductServices* GetProductServices() override { return nullptr; }
    IFrameProcessor* GetFrameProcessor() override { return nullptr; }
    IPresetSaver* GetPresetSaver() override { return nullptr; }

private:
    const char* m_pName;
    std::vector<const char*> m_Effects;
    Counts& m_Counts;
};

class ScriptedGL : public IVideoHostGL {
public:
    explicit ScriptedGL(Counts& counts) : m_Counts(counts) {}
    HRESULT QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return ++m_Counts.glAddRef; }
    // Counts calls, so a report that gives back what it took leaves glRelease equal to glAddRef.
    unsigned long Release() override { return ++m_Counts.glRelease; }
    void Gap_IVideoHostGL_1() override {}
    void Gap_IVideoHostGL_2() override {}
    void Gap_IVideoHostGL_3() override {}
    void Gap_IVideoHostGL_4() override {}
    void Gap_IVideoHostGL_5() override {}
    void Gap_IVideoHostGL_6() override {}
    void Gap_IVideoHostGL_7() override {}
    void Gap_IVideoHostGL_8() override {}
    void Gap_IVideoHostGL_9() override {}
    void Gap_IVideoHostGL_10() override {}
    void Gap_IVideoHostGL_11() override {}
    void Gap_IVideoHostGL_12() override {}
    void Gap_IVideoHostGL_13() override {}
    void Gap_IVideoHostGL_14() override {}
    void Gap_IVideoHostGL_15() override {}
    void Gap_IVideoHostGL_16() override {}
    void Gap_IVideoHostGL_17() override {}
    void Gap_IVideoHostGL_18() override {}
    void Gap_IVideoHostGL_19() override {}
    void Gap_IVideoHostGL_20() override {}

    bool GetEffectGLInfo(IVideoEffect* effect, void* info) override {
        // at throws std::out_of_range for a name missing from answers, so every effect a test
        // library creates needs an entry there.
        const GLAnswer answer = answers.at(effect->GetName());
        // The host writes the whole record, also when it answers false.
        std::memset(info, 0xFE, 24);
        // Only byte 4 is scripted over the fill; the report's verdict follows its bit 0 together
        // with the return value.
        static_cast<unsigned char*>(info)[4] = answer.byte4;
        return answer.filled;
    }

    int GetGLInfoString(int id, char* buffer, int size) override {
        // Every request is logged, including those answered with 0, so the tests can check their
        // order: a length query with a null buffer, then the copy.
        calls.push_back({id, buffer == nullptr, size});
        if (!text) return 0;
        // A null buffer asks for the length. length overrides the text's own size, which lets a
        // case hand out a short, negative or INT_MAX length.
        if (buffer == nullptr) return length.value_or(static_cast<int>(text->size()));
        if (!copies) return 0;
        // Flags any nonzero byte in the buffer before the copy, which shows whether the report
        // zeroed the buffer it passed.
        if (std::any_of(buffer, buffer + size, [](char c) { return c != 0; })) unzeroedBuffer = true;
        // Copies at most size bytes and writes no terminator. With text "abcdef" and length 3 the
        // report asks for 4 bytes and receives "abcd" with no NUL.
        std::memcpy(buffer, text->data(), std::min<std::size_t>(text->size(), static_cast<std::size_t>(size)));
        return 1;
    }

    // One logged GetGLInfoString request: the id, whether the buffer was null, and the size
    // passed.
    struct Call {
        int id;
        bool nullBuffer;
        int size;
    };
    std::map<std::string, GLAnswer> answers;
    std::optional<std::string> text;  // may hold a NUL
    std::optional<int> length;        // a length other than the text's
    // When false, the buffer request returns 0 and writes nothing, as a failed copy would.
    bool copies = true;
    bool unzeroedBuffer = false;
    std::vector<Call> calls;

private:
    Counts& m_Counts;
};

class ScriptedHost : public IVideoHost {
public:
    // gl may be null, which makes a host without a graphics interface.
    ScriptedHost(ScriptedGL* gl, Counts& counts) : m_pGL(gl), m_Counts(counts) {}
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        if (m_pGL != nullptr && IsEqualGUID(iid, IID_VideoHostGL)) {
            // This AddRef is the reference the report has to give back; the tests see that as
            // glRelease.
            m_pGL->AddRef();
            *out = m_pGL;
            return S_OK;
        }
        // A sloppy host: the result code says yes but no interface comes.
        return S_OK;
    }
    unsigned long AddRef() override { return ++m_Counts.hostRefs; }
    // A balance that the tests expect to be 0 after the report.
    unsigned long Release() override { return --m_Counts.hostRefs; }
    int GetParam(int, EffectParam*, int) override { return 0; }
    void Gap_IVideoHost_1() override {}
    void* GetFrame(RenderInfo*, FrameParams*) override { return nullptr; }
    int ReleaseFrame(void*, FrameParams*) override { return 0; }
    void Gap_IVideoHost_2() override {}
    HostInfo GetHostInfo() override { return HostInfo{"", "", 0, 0}; }

private:
    ScriptedGL* m_pGL;
    Counts& m_Counts;
};

std::string Report(IEffectLibrary* library, IVideoHost* host) {
    // Converts the QxString by data pointer and size, so embedded NULs or bytes outside UTF-8
    // would survive into the compared string.
    const QxString report = GPUReportHelper::GetReport<QxString>(library, host);
    return std::string(report.ConstData(), report.Size());
}

// Printed before and after the host text. The edge cases compare only what stands between two of
// these.
const std::string kSeparator = "=================\n";

// Shows the order of checks: a missing host is reported even when the library is also missing, and
// the graphics query only happens with both present. No effect is created, and with hostWithoutGL
// no graphics interface is acquired.
TEST(GPUReport, ShortReportsTestTheHostFirst) {
    Counts counts;
    ScriptedLibrary library("Lib", {"E"}, counts);
    ScriptedGL gl(counts);
    ScriptedHost host(&gl, counts);
    ScriptedHost hostWithoutGL(nullptr, counts);
    EXPECT_EQ(Report(nullptr, nullptr), "Video host is empty.\n");
    EXPECT_EQ(Report(&library, nullptr), "Video host is empty.\n");
    EXPECT_EQ(Report(nullptr, &host), "Effect library is empty.\n");
    // hostWithoutGL answers S_OK without writing out, and the expected text shows the report still
    // treats the graphics interface as absent.
    EXPECT_EQ(Report(&library, &hostWithoutGL), "Video host does not support GPU.\n");
    EXPECT_EQ(counts.effectsReleased, 0);
    EXPECT_EQ(counts.glAddRef, 0);
}

TEST(GPUReport, FullReportNamesEveryEffectAndTheHostText) {
    Counts counts;
    // The four effects cover: filled with bit 0 set, filled with bit 0 clear, not filled with bit
    // 0 set, and filled with further bits set beside bit 0.
    ScriptedLibrary library("Corvane Tavrin Pro", {"Tavrin Pro", "Second", "Third", "Fourth"}, counts);
    ScriptedGL gl(counts);
    gl.answers = {{"Tavrin Pro", {true, 0x01}},
                  {"Second", {true, 0xFE}},  // filled, bit 0 clear
                  {"Third", {false, 0x01}},  // bit 0 set, not filled
                  {"Fourth", {true, 0x03}}};
    gl.text = "Renderer: scripted\nVersion 2\n";
    ScriptedHost host(&gl, counts);

    // Effects are listed in creation order under a heading that holds the library name. The host
    // text is printed as it is between two separators.
    EXPECT_EQ(Report(&library, &host),
              "Testing Corvane Tavrin Pro:\n"
              "Tavrin Pro supports OpenGL.\n"
              "Second doesn`t support OpenGL.\n"
              "Third doesn`t support OpenGL.\n"
              "Fourth supports OpenGL.\n" +
                  kSeparator + "Renderer: scripted\nVersion 2\n" + kSeparator);
    // One effect at a time, each released; the graphics interface given back;
    // the text asked for by id 7, first its length, then into n + 1 zeroed bytes.
    EXPECT_EQ(counts.mostAlive, 1);
    EXPECT_EQ(counts.effectsReleased, 4);
    EXPECT_EQ(counts.glAddRef, 1);
    EXPECT_EQ(counts.glRelease, 1);
    EXPECT_EQ(counts.libraryRefs, 0);
    EXPECT_EQ(counts.hostRefs, 0);
    // The text here is 29 bytes, so the second request has to pass a size of 30.
    ASSERT_EQ(gl.calls.size(), 2u);
    EXPECT_EQ(gl.calls[0].id, 7);
    EXPECT_TRUE(gl.calls[0].nullBuffer);
    EXPECT_EQ(gl.calls[0].size, 0);
    EXPECT_EQ(gl.calls[1].id, 7);
    EXPECT_FALSE(gl.calls[1].nullBuffer);
    EXPECT_EQ(gl.calls[1].size, static_cast<int>(gl.text->size()) + 1);
    EXPECT_FALSE(gl.unzeroedBuffer);
}

// Each case scripts the host's text answers and states what the report then puts between the
// separators.
TEST(GPUReport, HostTextEdges) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<int> length;
        bool copies;
        std::string between;  // what stands between the separators
    };
    // A negative length gives no buffer size, and INT_MAX plus one for the terminator does not fit
    // an int, so both leave nothing between the separators. A length of 3 asks for a 4-byte
    // buffer, which the host fills completely, and the report still shows those 4 bytes.
    const Case cases[] = {
        {"no line feed at the end", "abc", std::nullopt, true, "abc"},
        {"no text", std::nullopt, std::nullopt, true, ""},
        {"the copy fails", "abc", std::nullopt, false, ""},
        {"a NUL inside ends the text", std::string("ab\0cd", 5), std::nullopt, true, "ab"},
        {"bytes that are not UTF-8 are copied as they are", "\xff\xfe\x80", std::nullopt, true, "\xff\xfe\x80"},
        {"a host that fills every byte of the buffer", "abcdef", 3, true, "abcd"},
        {"a negative length", "abc", -5, true, ""},
        {"a length with no room for the terminator", "abc", INT_MAX, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        ScriptedLibrary library("L", {}, counts);
        ScriptedGL gl(counts);
        gl.text = c.text;
        gl.length = c.length;
        gl.copies = c.copies;
        ScriptedHost host(&gl, counts);
        // A library without effects: the heading runs straight into the separator.
        EXPECT_EQ(Report(&library, &host), "Testing L:\n" + kSeparator + c.between + kSeparator);
        // The graphics interface is given back even when the text request fails or yields nothing.
        EXPECT_EQ(counts.glRelease, 1);
    }
}

}  // namespace
