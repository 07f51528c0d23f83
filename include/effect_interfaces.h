// The interface header shared by the plug-in and its host adapter.
//
// Both sides compile against this file, so everything in it is binary
// interface: record layouts (checked below with static_assert), the order of
// every interface's virtual operations (gap slots included, so the host's
// tables line up) and the identifier values. Standard headers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Identifiers and result codes

// Interface identifier. Data1 is an unsigned long (64 bits here) whose upper
// half is always 0; with 8-byte alignment the record takes 24 bytes of which
// only the first 20 are significant.
struct _GUID {
    unsigned long Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
};
static_assert(sizeof(_GUID) == 24);
static_assert(offsetof(_GUID, Data2) == 8 && offsetof(_GUID, Data3) == 10 &&
              offsetof(_GUID, Data4) == 12);

// Number of bytes of a _GUID that take part in a comparison.
inline constexpr std::size_t kGuidSignificantBytes = 20;

// Identifiers are equal when their first 20 bytes are; the padding after
// Data4 never counts.
inline bool IsEqualGUID(const _GUID& a, const _GUID& b) {
    return std::memcmp(&a, &b, kGuidSignificantBytes) == 0;
}

typedef int32_t HRESULT;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

inline constexpr _GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr _GUID IID_EffectLibrary = {0x9B8D0B5F, 0x065A, 0x46B1, {0x88, 0x9C, 0xF0, 0x57, 0x93, 0x4C, 0xE8, 0xA4}};
inline constexpr _GUID IID_VideoEffect = {0x0BCF7FCD, 0x6BE5, 0x4A40, {0x9A, 0x49, 0xA6, 0x8D, 0x6B, 0xF6, 0x60, 0x26}};
inline constexpr _GUID IID_ParamToolTip = {0xC40A4523, 0xECE1, 0x493B, {0xA7, 0x3D, 0xEC, 0xF1, 0x15, 0x38, 0xF6, 0x00}};
inline constexpr _GUID IID_EffectUniqueId = {0xEE4B3BF3, 0x544B, 0x4CD4, {0xBC, 0x93, 0x4B, 0x9B, 0x97, 0xBB, 0x33, 0x95}};
inline constexpr _GUID IID_FrameProcessor = {0xB9D19C11, 0x28CC, 0x4C17, {0x80, 0xC6, 0x23, 0x5D, 0xAD, 0x31, 0x68, 0x4A}};
inline constexpr _GUID IID_PresetSaver = {0x44CD1462, 0x6E3D, 0x438E, {0x9B, 0x72, 0x8C, 0x53, 0x3A, 0xA8, 0xFD, 0x8C}};
inline constexpr _GUID IID_IMultiLingual = {0xF6E85D4E, 0xDC38, 0x476C, {0xAC, 0x59, 0xEB, 0x50, 0x0B, 0xA9, 0x3C, 0xDC}};
inline constexpr _GUID IID_MemoryAllocator = {0x9F635B81, 0x506A, 0x4DEE, {0x9D, 0xC7, 0x9E, 0x0B, 0xAB, 0xA2, 0xD5, 0xA2}};
inline constexpr _GUID IID_VideoHostGL = {0x3C31DE30, 0x7F89, 0x4A56, {0xAB, 0x76, 0xB0, 0x50, 0xB2, 0x9F, 0x29, 0xCB}};

// The product services' own identifiers (values chosen for this product).
inline constexpr _GUID IID_ProductServices = {0x5A3C81E2, 0x7D41, 0x4F0B, {0x9E, 0x27, 0x31, 0xC4, 0x6B, 0x58, 0xA0, 0x11}};
inline constexpr _GUID IID_ProductServicesGPU = {0x5A3C81E2, 0x7D41, 0x4F0B, {0x9E, 0x27, 0x31, 0xC4, 0x6B, 0x58, 0xA0, 0x12}};
inline constexpr _GUID IID_ProductStatistics = {0x5A3C81E2, 0x7D41, 0x4F0B, {0x9E, 0x27, 0x31, 0xC4, 0x6B, 0x58, 0xA0, 0x13}};

// ---------------------------------------------------------------------------
// Opaque platform types passed through the interfaces

struct OpaqueWindowPtr;        // the host's parent window; never looked inside
struct __CFBundle;             // a bundle handle of the platform layer
typedef __CFBundle* CFBundleRef;
struct _tagUIExtraControlSet;  // a host record that is only passed on

// ---------------------------------------------------------------------------
// Host records

enum PixelFormat : int32_t {
    PixelFormat_BGRA8 = 0,     // 8-bit B,G,R,A
    PixelFormat_ARGB8 = 1,     // 8-bit A,R,G,B
    PixelFormat_BGRA32f = 3,   // float B,G,R,A, 0..1
    PixelFormat_ARGB32f = 4,   // float A,R,G,B, 0..1
    PixelFormat_Gray8 = 6,     // one 8-bit channel
    PixelFormat_Gray32f = 7,   // one float channel
};
static_assert(sizeof(PixelFormat) == 4);

#pragma pack(push, 4)
// A version record; the plug-in's own and the editor's (inside HostInfoEx).
struct QxProductVersion {
    int32_t nVersion;
    int32_t nRevision;
    int32_t nBuild;       // yymmdd of the build date
    char* pCopyRight;     // not owned
};
#pragma pack(pop)
static_assert(sizeof(QxProductVersion) == 20);
static_assert(offsetof(QxProductVersion, nRevision) == 4 && offsetof(QxProductVersion, nBuild) == 8 &&
              offsetof(QxProductVersion, pCopyRight) == 12);

struct FrameParams {
    unsigned char* pBuffer;  // first byte of row 0; never freed by the plug-in
    int32_t nWidth;
    int32_t nHeight;
    int32_t nByteSpan;       // negative when rows run towards lower addresses
    int32_t nDepth;          // bytes per pixel
    int32_t nReserved1;
    int32_t nReserved2;
    PixelFormat pfPixelFormat;
    bool bFlipped;
};
static_assert(sizeof(FrameParams) == 40);
static_assert(offsetof(FrameParams, nWidth) == 8 && offsetof(FrameParams, nHeight) == 12 &&
              offsetof(FrameParams, nByteSpan) == 16 && offsetof(FrameParams, nDepth) == 20 &&
              offsetof(FrameParams, nReserved1) == 24 && offsetof(FrameParams, nReserved2) == 28 &&
              offsetof(FrameParams, pfPixelFormat) == 32 && offsetof(FrameParams, bFlipped) == 36);

inline constexpr uint32_t kRenderInfoFrameIndexValid = 0x10;

struct RenderInfo {
    uint32_t nSize;
    uint32_t dwFlags;      // 0x10: nFrameIndex is valid
    int64_t nReserved;
    double dTime;          // seconds from the start of the clip
    double dDuration;      // clip length in seconds
    double dFrameRate;     // frames per second
    double dReserved1;
    int32_t nFrameIndex;
    int16_t sField;        // 1, 2 or 3
    int16_t sReserved;     // not written by the plug-in
    double dReserved2;
};
static_assert(sizeof(RenderInfo) == 64);
static_assert(offsetof(RenderInfo, dwFlags) == 4 && offsetof(RenderInfo, nReserved) == 8 &&
              offsetof(RenderInfo, dTime) == 16 && offsetof(RenderInfo, dDuration) == 24 &&
              offsetof(RenderInfo, dFrameRate) == 32 && offsetof(RenderInfo, dReserved1) == 40 &&
              offsetof(RenderInfo, nFrameIndex) == 48 && offsetof(RenderInfo, sField) == 52 &&
              offsetof(RenderInfo, dReserved2) == 56);

inline constexpr uint32_t kHostCapsTimeAccess = 0x1;

struct HostInfo {
    const char* pHostName;
    const char* pHelpFile;   // a local help file or a web address
    uint32_t dwCaps;         // bit 0: time access
    uint32_t dwInstanceID;
};
static_assert(sizeof(HostInfo) == 24);
static_assert(offsetof(HostInfo, pHelpFile) == 8 && offsetof(HostInfo, dwCaps) == 16 &&
              offsetof(HostInfo, dwInstanceID) == 20);

#pragma pack(push, 4)
struct HostInfoEx {
    uint32_t nSize;          // records below 56 bytes are ignored
    const char* pHostName;
    const char* pHelpFile;
    uint32_t dwCaps;
    uint32_t dwInstanceID;
    QxProductVersion NLEVersion;
    uint64_t nReserved;
};
#pragma pack(pop)
static_assert(sizeof(HostInfoEx) == 56);
static_assert(offsetof(HostInfoEx, pHostName) == 4 && offsetof(HostInfoEx, pHelpFile) == 12 &&
              offsetof(HostInfoEx, dwCaps) == 20 && offsetof(HostInfoEx, dwInstanceID) == 24 &&
              offsetof(HostInfoEx, NLEVersion) == 28 && offsetof(HostInfoEx, nReserved) == 48);

// Parameter type codes (EffectParam is read according to one of these).
enum EffectParamType : int32_t {
    ParamType_Point = 0,
    ParamType_Int = 1,
    ParamType_Float = 2,
    ParamType_Int2 = 3,
    ParamType_Bool = 4,
    ParamType_Unset = 5,  // marks an unset cache entry; no parameter has it
};

// One parameter value: 8 bytes, 4-byte aligned (every member is 4-aligned, so
// records holding it keep their packed sizes).
union EffectParam {
    struct {
        float x;
        float y;
    } pt;
    int32_t nValue;
    float fValue;
    bool bValue;  // byte 0; anything but 0 is true
    uint32_t dwRaw[2];
};
static_assert(sizeof(EffectParam) == 8 && alignof(EffectParam) == 4);

struct EffectParamSetup {
    EffectParam Default;
    int32_t nType;
    float fMin;
    float fMax;
    int32_t nReserved1;
    unsigned char Reserved2[192];
    char szName[40];
    int32_t nLayout[4];
    bool bFlag;
};
static_assert(sizeof(EffectParamSetup) == 276);
static_assert(offsetof(EffectParamSetup, nType) == 8 && offsetof(EffectParamSetup, fMin) == 12 &&
              offsetof(EffectParamSetup, fMax) == 16 && offsetof(EffectParamSetup, nReserved1) == 20 &&
              offsetof(EffectParamSetup, Reserved2) == 24 && offsetof(EffectParamSetup, szName) == 216 &&
              offsetof(EffectParamSetup, nLayout) == 256 && offsetof(EffectParamSetup, bFlag) == 272);

inline constexpr int kPresetNameSize = 260;
inline constexpr int kPresetMaxParams = 100;

struct CEffectPresetParam {
    EffectParam Value;
    int32_t nType;
};
static_assert(sizeof(CEffectPresetParam) == 12);

struct CEffectPreset {
    char szName[kPresetNameSize];
    char szLibraryName[kPresetNameSize];
    char szEffectName[kPresetNameSize];
    CEffectPresetParam Params[kPresetMaxParams];
    int32_t nCount;  // 0 to 100
};
static_assert(sizeof(CEffectPreset) == 1984);
static_assert(offsetof(CEffectPreset, szLibraryName) == 260 && offsetof(CEffectPreset, szEffectName) == 520 &&
              offsetof(CEffectPreset, Params) == 780 && offsetof(CEffectPreset, nCount) == 1980);

struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(tagRECT) == 16);

// The published BMP information header.
struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(tagBITMAPINFOHEADER) == 40);
static_assert(offsetof(tagBITMAPINFOHEADER, biWidth) == 4 && offsetof(tagBITMAPINFOHEADER, biHeight) == 8 &&
              offsetof(tagBITMAPINFOHEADER, biBitCount) == 14);

// ---------------------------------------------------------------------------
// Interfaces. Each table: QueryInterface, AddRef, Release, the two destructor
// entries, then the interface's own operations in the order declared here.

class IUnknown {
public:
    virtual HRESULT QueryInterface(const _GUID& iid, void** out) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    virtual ~IUnknown() {}
};

class IVideoEffect;
class IProductServices;
class IFrameProcessor;
class IPresetSaver;

// --- Host side --------------------------------------------------------------

class IVideoHost : public IUnknown {
public:
    // Writes parameter `index` for the frame being rendered, as `type`.
    virtual int GetParam(int index, EffectParam* value, int type) = 0;
    virtual void Gap_IVideoHost_1() = 0;
    // Null when the frame is not available; else `frame` describes it.
    virtual void* GetFrame(RenderInfo* wanted, FrameParams* frame) = 0;
    virtual int ReleaseFrame(void* handle, FrameParams* frame) = 0;
    virtual void Gap_IVideoHost_2() = 0;
    virtual HostInfo GetHostInfo() = 0;
};

class IMemoryAllocator : public IUnknown {
public:
    virtual void Gap_IMemoryAllocator_1() = 0;
    virtual void Gap_IMemoryAllocator_2() = 0;
    // Success: a non-null buffer written through `buffer`, its row step through `byteSpan`.
    virtual int AllocatePicture(unsigned char** buffer, int width, int height, int depth, int* byteSpan) = 0;
    virtual void FreePicture(unsigned char* buffer) = 0;
};

class IVideoHostGL : public IUnknown {
public:
    virtual void Gap_IVideoHostGL_1() = 0;
    virtual void Gap_IVideoHostGL_2() = 0;
    virtual void Gap_IVideoHostGL_3() = 0;
    virtual void Gap_IVideoHostGL_4() = 0;
    virtual void Gap_IVideoHostGL_5() = 0;
    virtual void Gap_IVideoHostGL_6() = 0;
    virtual void Gap_IVideoHostGL_7() = 0;
    virtual void Gap_IVideoHostGL_8() = 0;
    virtual void Gap_IVideoHostGL_9() = 0;
    virtual void Gap_IVideoHostGL_10() = 0;
    virtual void Gap_IVideoHostGL_11() = 0;
    virtual void Gap_IVideoHostGL_12() = 0;
    virtual void Gap_IVideoHostGL_13() = 0;
    virtual void Gap_IVideoHostGL_14() = 0;
    virtual void Gap_IVideoHostGL_15() = 0;
    virtual void Gap_IVideoHostGL_16() = 0;
    virtual void Gap_IVideoHostGL_17() = 0;
    // True when the host filled `info` (at most 24 bytes); bit 0 of the word at byte 4: OpenGL.
    virtual bool GetEffectGLInfo(IVideoEffect* effect, void* info) = 0;
    virtual void Gap_IVideoHostGL_18() = 0;
    virtual void Gap_IVideoHostGL_19() = 0;
    virtual void Gap_IVideoHostGL_20() = 0;
    // Null buffer: the length of text `id` (0 when none); else non-zero when copied.
    virtual int GetGLInfoString(int id, char* buffer, int size) = 0;
};

// --- Plug-in side -----------------------------------------------------------

class IEffectLibrary : public IUnknown {
public:
    virtual const char* GetName() = 0;
    virtual IVideoEffect* CreateEffect(unsigned index) = 0;
    virtual void OpenHelp(OpaqueWindowPtr* window, unsigned id) = 0;
    virtual IProductServices* GetProductServices() = 0;
    virtual IFrameProcessor* GetFrameProcessor() = 0;
    virtual IPresetSaver* GetPresetSaver() = 0;
};

class IVideoEffect : public IUnknown {
public:
    virtual const char* GetName() = 0;
    virtual unsigned GetCaps() = 0;
    virtual bool EnumParam(unsigned index, EffectParamSetup* setup) = 0;
    virtual bool Render(IVideoHost* host, FrameParams* source, FrameParams* auxiliary, FrameParams* destination,
                        RenderInfo* info) = 0;
    virtual const char* EnumPreset(unsigned index) = 0;
    virtual bool EnumPresetData(unsigned preset, unsigned param, EffectParam* value) = 0;
};

class IParamToolTip : public IUnknown {
public:
    virtual const char* EnumToolTip(unsigned index) = 0;
};

class IEffectUniqueId : public IUnknown {
public:
    virtual void SetId(unsigned id) = 0;
    virtual unsigned GetId() = 0;
};

class IFrameProcessor : public IUnknown {
public:
    virtual bool Copy(FrameParams* source, FrameParams* destination) = 0;
    virtual bool Resize(FrameParams* source, FrameParams* destination, int mode) = 0;
    virtual bool ReverseChannels(FrameParams* source, FrameParams* destination) = 0;
    virtual bool YUY2ToRGBA(FrameParams* source, FrameParams* destination, unsigned char alpha,
                            IMemoryAllocator* allocator) = 0;
    virtual bool RGBAToYUY2(FrameParams* source, FrameParams* destination, IMemoryAllocator* allocator) = 0;
    virtual bool SetChannelValue(FrameParams* frame, unsigned channel, unsigned value) = 0;
    virtual bool AlphaBlend(FrameParams* output, FrameParams* top, FrameParams* bottom, bool premultiplied) = 0;
    virtual bool SwapChannels(FrameParams* frame, unsigned int* order) = 0;
    virtual bool AlphaPremul(FrameParams* frame) = 0;
    virtual bool AppleR4FLToARGB32(FrameParams* source, FrameParams* destination) = 0;
    virtual bool ARGB32ToAppleR4FL(FrameParams* source, FrameParams* destination) = 0;
    virtual bool FlipFrame(FrameParams* source, FrameParams* destination) = 0;
    virtual bool FlipFrame(FrameParams* frame) = 0;
    virtual bool CopyChannel(FrameParams* source, FrameParams* destination, int sourceChannel,
                             int destinationChannel) = 0;
    virtual bool InvertChannel(FrameParams* frame, int channel) = 0;
    virtual bool SqrInPlace(FrameParams* frame) = 0;
    virtual bool SqrtInPlace(FrameParams* frame) = 0;
    virtual bool ThresholdLTInPlace(FrameParams* frame, const float* thresholds) = 0;
    virtual bool ResizeCrop(FrameParams* source, tagRECT* crop, FrameParams* destination, int mode) = 0;
};

class IPresetSaver : public IUnknown {
public:
    // 0 when done; 1 when cancelled or failed.
    virtual int Load(OpaqueWindowPtr* parent, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset,
                     char* reserved) = 0;
    virtual int Save(OpaqueWindowPtr* parent, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset,
                     char* reserved) = 0;
};

// Text kinds for translation. The system passes 5, 8 and 10 only.
enum EffectLangItemType : int32_t {
    LangItem_DialogText = 5,
    LangItem_UpdateMessage = 8,
    LangItem_ButtonCaption = 10,
};

// Not derived from IUnknown, and without destructor entries.
class IMultiLingual {
public:
    virtual HRESULT QueryInterface(const _GUID& iid, void** out) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    virtual int TranslateEffect(const char* lang, EffectLangItemType kind, const char* effect, const char* item,
                                const char* defaultText, char* buffer, int size) = 0;
    // Writes the translation of `key` into `buffer`; above 0 when it did.
    virtual int TranslateCommon(const char* lang, EffectLangItemType kind, const char* key, char* buffer,
                                int size) = 0;
    virtual const char* GetLang() = 0;
    virtual bool InitControlSetFromXml(_tagUIExtraControlSet* controls) = 0;
};

class IProductServices : public IUnknown {
public:
    virtual bool SetHost(IVideoHost* host, char* reserved) = 0;                          // 5
    virtual bool Init(CFBundleRef bundle, IEffectLibrary* library, unsigned flags) = 0;  // 6
    virtual void SetProductInfo(const char* name, const QxProductVersion* version) = 0;  // 7
    virtual void InfoDialog(OpaqueWindowPtr* parent, bool modal) = 0;                    // 8
    virtual bool KnobsDragVertical() = 0;                                                // 9
    virtual void OpenHelp(OpaqueWindowPtr* parent, unsigned id, bool flag) = 0;          // 10
    virtual void SetLanguage(const char* language) = 0;                                  // 11
    virtual bool CropOverscan() = 0;                                                     // 12
    virtual void SetInfoDialogOptions(unsigned mask, bool clear) = 0;                    // 13
    virtual bool SetHostInfo(HostInfo info) = 0;                                         // 14
    virtual void SetWebHelpName(const char* name) = 0;                                   // 15
    virtual bool ReloadSettings() = 0;                                                   // 16
    virtual void InfoDialog(const char* effect, OpaqueWindowPtr* parent, bool modal) = 0;  // 17
    virtual void SetHostInfoEx(const HostInfoEx* info) = 0;                              // 18
    virtual void GetHostInfoEx(HostInfoEx* info) = 0;                                    // 19
};

class IProductServicesGPU : public IProductServices {
public:
    virtual bool ForceUseCPU() = 0;  // 20
};

class IProductStatistics : public IUnknown {
public:
    virtual void UpdateUsageStatistics(const char* effect, FrameParams* frame) = 0;  // 5
    virtual void SetEffectsList(const char** names, int count) = 0;                  // 6
};

// ---------------------------------------------------------------------------
// The bundle's exports, looked up by name with dlsym.

extern "C" {
typedef IEffectLibrary* (*GetEffectsLibraryProc)();
typedef bool (*CanUnloadDLLNowProc)();
}
