// Apple Event Manager: descriptors, lists, Apple events, handlers, and sending between the world's processes.
//
// Events travel over the receiving process's port (processes.h) as frames holding a flattened descriptor tree
// (see TbxFlattenDesc and docs/notes/processes.md). Received events wait in the process's queue until its event
// loop takes them: WaitNextEvent reports them as high-level events and AEProcessAppleEvent dispatches them, or the
// application event loop (carbon_events.h) dispatches them as they come.
#pragma once

#include <toolbox/processes.h>
#include <toolbox/types.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt32 AESendMode;
typedef SInt16 AESendPriority;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;
typedef void* SRefCon;

typedef struct OpaqueAEDataStorageType* AEDataStorage;
struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
};
typedef AEDesc* AEDescPtr;
typedef AEDesc AEAddressDesc;
typedef AEDesc AEDescList;
typedef AEDesc AERecord;
typedef AEDesc AppleEvent;
typedef AppleEvent* AppleEventPtr;

// Descriptor types.
enum : DescType {
    typeNull = 'null',
    typeWildCard = '****',
    typeBoolean = 'bool',
    typeTrue = 'true',
    typeFalse = 'fals',
    typeSInt16 = 'shor',
    typeSInt32 = 'long',
    typeUInt32 = 'magn',
    typeSInt64 = 'comp',
    typeIEEE64BitFloatingPoint = 'doub',
    typeType = 'type',
    typeEnumerated = 'enum',
    typeChar = 'TEXT',
    typeUTF8Text = 'utf8',
    typeUnicodeText = 'utxt',
    typeAEList = 'list',
    typeAERecord = 'reco',
    typeAppleEvent = 'aevt',
    typeApplSignature = 'sign',
    typeProcessSerialNumber = 'psn ',
    typeKernelProcessID = 'kpid',
    typeFSRef = 'fsrf',
    typeAlias = 'alis',
    typeFileURL = 'furl',
};

// Keywords of parameters and attributes.
enum : AEKeyword {
    keyDirectObject = '----',
    keyErrorNumber = 'errn',
    keyErrorString = 'errs',
    keyTransactionIDAttr = 'tran',
    keyReturnIDAttr = 'rtid',
    keyEventClassAttr = 'evcl',
    keyEventIDAttr = 'evid',
    keyAddressAttr = 'addr',
    keyOptionalKeywordAttr = 'optk',
    keyTimeoutAttr = 'timo',
    keyInteractLevelAttr = 'inte',
    keyEventSourceAttr = 'esrc',
    keyMissedKeywordAttr = 'miss',
    keyOriginalAddressAttr = 'from',
    keySenderPIDAttr = 'spid',
};

// Event classes and ids.
enum : FourCharCode {
    kCoreEventClass = 'aevt',
    kAEOpenApplication = 'oapp',
    kAEReopenApplication = 'rapp',
    kAEOpenDocuments = 'odoc',
    kAEPrintDocuments = 'pdoc',
    kAEQuitApplication = 'quit',
    kAEQuitAll = 'quia',
    kAEAnswer = 'ansr',
    kAEApplicationDied = 'obit',
};

// Send modes: the reply mode in the low two bits, interaction and switching flags above.
enum : AESendMode {
    kAENoReply = 0x00000001,
    kAEQueueReply = 0x00000002,
    kAEWaitReply = 0x00000003,
    kAEDontReconnect = 0x00000080,
    kAEWantReceipt = 0x00000200,
    kAENeverInteract = 0x00000010,
    kAECanInteract = 0x00000020,
    kAEAlwaysInteract = 0x00000030,
    kAECanSwitchLayer = 0x00000040,
    kAEDontRecord = 0x00001000,
    kAEDontExecute = 0x00002000,
    kAEProcessNonReplyEvents = 0x00008000,
};

enum : AESendPriority { kAENormalPriority = 0, kAEHighPriority = 1 };
enum : SInt32 { kAEDefaultTimeout = -1, kNoTimeOut = -2 };
enum : AEReturnID { kAutoGenerateReturnID = -1 };
enum : AETransactionID { kAnyTransactionID = 0 };

enum : OSErr {
    errAECoercionFail = -1700,
    errAEDescNotFound = -1701,
    errAECorruptData = -1702,
    errAEWrongDataType = -1703,
    errAENotAEDesc = -1704,
    errAEBadListItem = -1705,
    errAENewerVersion = -1706,
    errAENotAppleEvent = -1707,
    errAEEventNotHandled = -1708,
    errAEReplyNotValid = -1709,
    errAEUnknownSendMode = -1710,
    errAEWaitCanceled = -1711,
    errAETimeout = -1712,
    errAENoUserInteraction = -1713,
    errAENotASpecialFunction = -1714,
    errAEParamMissed = -1715,
    errAEUnknownAddressType = -1716,
    errAEHandlerNotFound = -1717,
    errAEReplyNotArrived = -1718,
    errAEIllegalIndex = -1719,
};

// The event record of the Event Manager. A high-level event carries the event class in `message` and the event
// id in `where` (its two shorts, high word in v); AEProcessAppleEvent takes the event itself from the queue.
typedef UInt16 EventKind;
typedef UInt16 EventModifiers;
struct EventRecord {
    EventKind what;
    UInt32 message;
    UInt32 when;
    Point where;
    EventModifiers modifiers;
};
enum : EventKind { kHighLevelEvent = 23 };

// ---- Descriptors ----
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result);
OSErr AEDisposeDesc(AEDesc* desc);
OSErr AEDuplicateDesc(const AEDesc* source, AEDesc* result);
void AEInitializeDesc(AEDesc* desc);
Size AEGetDescDataSize(const AEDesc* desc);
OSErr AEGetDescData(const AEDesc* desc, void* dataPtr, Size maximumSize);
// Coerces between the few types the system uses (identical types; signed and unsigned integers of 2, 4 and 8
// bytes; text types; a list of one item to that item); errAECoercionFail otherwise.
OSErr AECoerceDesc(const AEDesc* desc, DescType toType, AEDesc* result);

// ---- Lists and records ----
OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList);
OSErr AECountItems(const AEDescList* list, long* count);
// index 1..count, or count + 1 to append (lists); for records the keyword names the item.
OSErr AEPutPtr(AEDescList* list, long index, DescType typeCode, const void* dataPtr, Size dataSize);
OSErr AEPutDesc(AEDescList* list, long index, const AEDesc* desc);
OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, DescType* typeCode,
                  void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetNthDesc(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, AEDesc* result);
OSErr AEPutKeyPtr(AERecord* record, AEKeyword keyword, DescType typeCode, const void* dataPtr, Size dataSize);
OSErr AEPutKeyDesc(AERecord* record, AEKeyword keyword, const AEDesc* desc);
OSErr AEGetKeyPtr(const AERecord* record, AEKeyword keyword, DescType desiredType, DescType* typeCode, void* dataPtr,
                  Size maximumSize, Size* actualSize);
OSErr AEGetKeyDesc(const AERecord* record, AEKeyword keyword, DescType desiredType, AEDesc* result);

// ---- Apple events ----
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result);
OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword keyword, DescType typeCode, const void* dataPtr,
                    Size dataSize);
OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword keyword, const AEDesc* desc);
OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType, DescType* typeCode,
                    void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType, AEDesc* result);
OSErr AEDeleteParam(AppleEvent* theAppleEvent, AEKeyword keyword);
OSErr AEPutAttributePtr(AppleEvent* theAppleEvent, AEKeyword keyword, DescType typeCode, const void* dataPtr,
                        Size dataSize);
OSErr AEPutAttributeDesc(AppleEvent* theAppleEvent, AEKeyword keyword, const AEDesc* desc);
OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetAttributeDesc(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType, AEDesc* result);

// ---- Sending ----
typedef Boolean (*AEIdleProcPtr)(EventRecord* theEvent, long* sleepTime, void** mouseRgn);
typedef AEIdleProcPtr AEIdleUPP;
typedef Boolean (*AEFilterProcPtr)(EventRecord* theEvent, long returnID, long transactionID,
                                   const AEAddressDesc* sender);
typedef AEFilterProcPtr AEFilterUPP;

// Sends an event to the process its address names: typeApplSignature (the first running process with that
// signature), typeProcessSerialNumber (kCurrentProcess and kSystemProcess included) or typeKernelProcessID.
// procNotFound when no such process runs; connectionInvalid when it cannot be reached. kAENoReply returns once
// the event is delivered to the receiver's port; kAEWaitReply waits up to timeOutInTicks (kAEDefaultTimeout:
// one minute; kNoTimeOut: for ever) for the handler's reply: errAETimeout when none came, connectionInvalid when
// the receiver went away without answering. A handler's failure comes back as keyErrorNumber in the reply.
// kAEQueueReply is not supported (errAEUnknownSendMode). The idle and filter procedures are not called.
OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode, AESendPriority sendPriority,
             SInt32 timeOutInTicks, AEIdleUPP idleProc, AEFilterUPP filterProc);

// ---- Handlers ----
typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent* theAppleEvent, AppleEvent* reply, SRefCon handlerRefcon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;
inline AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr proc) { return proc; }
inline void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}

// typeWildCard matches any class or id; an exact match wins over wildcards, application handlers over system ones.
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler);
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler);
OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP* handler,
                        SRefCon* handlerRefcon, Boolean isSysHandler);

// Dispatches the received event that a high-level EventRecord reports (the head of the queue) to its handler
// and answers the sender when it waits. errAENotAppleEvent when the record is not a high-level event or no
// event waits; errAEEventNotHandled when no handler is installed; otherwise the handler's result.
OSErr AEProcessAppleEvent(const EventRecord* theEventRecord);

// ---- The platform side ----

// The received events waiting in this process's queue: a descriptor that is readable while any waits (for
// event loops that wait on descriptors), whether one waits, and the high-level EventRecord of the head.
// Receiving starts with the first of these calls (or AEInstallEventHandler) once the process is registered; at
// that moment the launch event is queued: the one a launcher prepared (TbxPrepareLaunchEvent), else 'oapp'.
int TbxAppleEventDescriptor();
bool TbxAppleEventPending();
bool TbxPeekAppleEvent(EventRecord* event);
// Takes the head of the queue without dispatching it (the caller disposes of it). False when none waits.
bool TbxNextAppleEvent(AppleEvent* event);
// A callback run (from the run loop) whenever an event has been queued; the application event loop uses it to
// dispatch events as they come. An empty function removes it.
void TbxSetAppleEventArrivalCallback(std::function<void()> callback);
// Dispatches an event as AEProcessAppleEvent does (the handler tables), without a queue or a sender: the reply
// receives the handler's error number.
OSErr TbxDispatchAppleEvent(const AppleEvent* event, AppleEvent* reply);

// The launch event of a new process: writes 'oapp' (no documents) or 'odoc' (a typeAEList of typeUTF8Text Mac
// paths as the direct object) into the root's run directory and returns the environment assignments the
// launcher gives the new process ("TBX_LAUNCH_EVENT=<name>", and "TBX_LAUNCHER=<serial>" when the launcher is
// registered). The new process queues that event first.
OSErr TbxPrepareLaunchEvent(const std::vector<std::string>& documents, std::vector<std::string>& environment);

// Messages of other kinds that travel on a process's port (the Carbon Event Manager's session events). The
// handler gets the message's body; a message of a kind without a handler is dropped.
enum TbxPortMessageKind : UInt8 {
    kTbxPortAppleEvent = 1,
    kTbxPortReply = 2,
    kTbxPortCarbonEvent = 3,
};
void TbxSetPortMessageHandler(TbxPortMessageKind kind, std::function<void(const UInt8* body, size_t size)> handler);
// Sends a one-way message of that kind to a process (resolved like AESend's typeProcessSerialNumber).
OSErr TbxSendPortMessage(const ProcessSerialNumber& psn, TbxPortMessageKind kind, const std::vector<UInt8>& body);

// The flattened form of a descriptor (the body of an Apple-event frame); see docs/notes/processes.md.
// TbxUnflattenDesc refuses anything malformed (errAECorruptData) and reads exactly `size` bytes.
OSErr TbxFlattenDesc(const AEDesc* desc, std::vector<UInt8>& out);
OSErr TbxUnflattenDesc(const UInt8* data, size_t size, AEDesc* result);
