// The library's message table: every text that reaches a user or a host.
//
// Conventions
//  1. Encoding. Each constant is a zero-terminated GBK (code page 936) byte string.
//     messages.cc holds the texts in UTF-8 and is the one translation unit compiled
//     with -fexec-charset=GBK; no other file may hold a user-visible literal.
//  2. Pieces, never formats. A constant is one fixed piece of a text, byte for byte.
//     Where a text carries a value (path, number, inner error text, address), the
//     constant is the fixed part and the caller appends the value with plain string
//     concatenation; names ending in "Prefix" are followed by the value. A text made
//     of several fixed pieces around values has one constant per piece, named after
//     the text plus the piece's role, in the order they are joined (see the comments).
//     No constant contains a printf conversion, so none may be used as a format.
//  3. Numbers are appended in decimal by the caller; so is the tick record size 102
//     where a text shows it (never spell it here).
//  4. Punctuation is exact: some texts use full-width colons, commas and parentheses
//     ("：", "，", "（）"), others ASCII ones, some end in a blank. Never retype a text
//     at a call site; when a text is missing, add it to the section of its subsystem.
//  5. A text used by several operations exists once; its comment names the users.
//
// Thread safety: constants with static storage, initialised before any code of the
// library runs; safe to read from any thread. The pointers are never null and the
// texts are never freed.
#ifndef TORVA_CORE_MESSAGES_H_
#define TORVA_CORE_MESSAGES_H_

namespace torva::msg {

// ---------------------------------------------------------------------------
// Session & callback protocol: Init, Connect, ReConnect, subscriptions, queries,
// the host-callback notice and the vendor callback handler's messages.
// ---------------------------------------------------------------------------

// Prefix of a message written to the debugger output when no host callback is
// installed: kDebugOutputPrefix + text + "\n".
extern const char* const kDebugOutputPrefix;

// Init.
extern const char* const kInitFlowPathEmpty;            // result -3
extern const char* const kInitFlowDirCreateFailed;      // result -1
extern const char* const kInitFlowDirNotWritable;       // result -2
extern const char* const kInitDataDirCreateFailed;      // result -4
extern const char* const kInitDataDirNotWritable;       // result -5
// Init (-6) and ReConnect (-3).
extern const char* const kSpiCreateFailed;
// Init (-8) and ReConnect (-5).
extern const char* const kMdApiCreateFailed;

// Connect.
extern const char* const kConnectNoApi;                 // result -1
extern const char* const kConnectFrontAddressInvalid;   // result -2
// Result -3: kConnectTimeoutPrefix + stored front address. The prefix holds a
// line feed between its two sentences.
extern const char* const kConnectTimeoutPrefix;

// ReConnect.
extern const char* const kReConnectAddressTooLong;      // result -2
extern const char* const kReConnectAddressEmpty;        // result -2
extern const char* const kReConnectStarting;            // at the start of every rebuild
extern const char* const kReConnectApiInitException;    // result -7
extern const char* const kReConnectReadyTimeout;        // result -6
// Result -8: kReConnectLoginSendFailedPrefix + request result in decimal.
extern const char* const kReConnectLoginSendFailedPrefix;
extern const char* const kReConnectSuccess;             // result 0

// SubscribeMarketData, result -5.
extern const char* const kSubscribeNotConnected;

// GetApiVersion without an API object.
extern const char* const kApiVersionUnknown;
// GetVersion.
extern const char* const kLibraryVersion;

// SetHostCallback with a null callback: modal message box text and caption.
extern const char* const kNullCallbackBoxText;
extern const char* const kNullCallbackBoxCaption;

// Vendor callback handler.
extern const char* const kLoginSucceeded;               // OnRspUserLogin, after 74402
extern const char* const kLogoutSucceeded;              // OnRspUserLogout, after 74403
extern const char* const kFrontDisconnected;            // OnFrontDisconnected, after 74404

// Vendor library seam (Init -8, ReConnect -5, before kMdApiCreateFailed):
// kVendorLoadFailedPrefix + library file name + kVendorReasonSep + reason, where the
// reason is the system's loader error, or kVendorMissingExport + the function's name.
extern const char* const kVendorLoadFailedPrefix;
extern const char* const kVendorReasonSep;
extern const char* const kVendorMissingExport;
// A vendor library of a release whose records differ (Init -8, ReConnect -5, before
// kMdApiCreateFailed): kVendorVersionUnsupportedPrefix + the version text found (or
// kVendorVersionEmpty) + kVendorVersionSupportedFrom + first release supported +
// kVendorVersionSupportedUpTo + first release past the range + kVendorVersionSupportedEnd.
extern const char* const kVendorVersionUnsupportedPrefix;
extern const char* const kVendorVersionEmpty;
extern const char* const kVendorVersionSupportedFrom;
extern const char* const kVendorVersionSupportedUpTo;
extern const char* const kVendorVersionSupportedEnd;

// ---------------------------------------------------------------------------
// Tick store, tick files and GetTicks.
// ---------------------------------------------------------------------------

// RecordTick.
extern const char* const kTickNullUpdate;
extern const char* const kTickProcessFailedPrefix;      // + error text
// FlushEntry.
extern const char* const kTickFileNotReady;             // error raised inside FlushEntry
extern const char* const kTickFlushFailedPrefix;        // + error text
// BuildTickFilePath.
extern const char* const kTickPathArgsEmpty;            // invalid-argument error text
extern const char* const kTickDirCreateFailedPrefix;    // + directory
extern const char* const kTickPathTooLongPrefix;        // + path
extern const char* const kTickPathBuildFailedPrefix;    // + error text
// InitTickFile.
extern const char* const kTickFileOpenFailedPrefix;     // + path
extern const char* const kTickFileTruncateFailedPrefix; // + path
extern const char* const kTickFileCreateFailedPrefix;   // + path
extern const char* const kTickFileInitFailedPrefix;     // + error text

// WriteBinaryTicks.
extern const char* const kTickBinaryOpenFailedPrefix;   // + path
extern const char* const kTickHeaderReadFailed;
extern const char* const kTickFileTagMismatch;
// kTickRecordSizeMismatchPrefix + file's value + kTickRecordSizeMismatchVs + "102".
extern const char* const kTickRecordSizeMismatchPrefix;
extern const char* const kTickRecordSizeMismatchVs;
extern const char* const kTickWriteIncomplete;
extern const char* const kTickDeviceOpenFailedPrefix;   // + system error code
extern const char* const kTickDeviceFlushFailedPrefix;  // + system error code
extern const char* const kTickBinaryWriteFailedPrefix;  // + error text
// Success of the three tick writers:
// kTick{Binary,Xml,Json}WrittenPrefix + n + kTickWrittenFileSep + path.
extern const char* const kTickBinaryWrittenPrefix;
extern const char* const kTickXmlWrittenPrefix;
extern const char* const kTickJsonWrittenPrefix;
extern const char* const kTickWrittenFileSep;

// WriteXmlTicks, WriteJsonTicks.
extern const char* const kTickXmlOpenFailedPrefix;      // + path
extern const char* const kTickJsonOpenFailedPrefix;     // + path
extern const char* const kTickXmlWriteFailedPrefix;     // + error text
extern const char* const kTickJsonWriteFailedPrefix;    // + error text

// GetTicks.
extern const char* const kGetTicksArgsInvalid;
extern const char* const kGetTicksOpenFailedPrefix;     // + path
extern const char* const kGetTicksFileTooSmall;
extern const char* const kGetTicksHeaderReadShort;
extern const char* const kGetTicksTagMismatchPrefix;    // + the expected file tag
// kGetTicksInstrumentMismatchPrefix + header value + kGetTicksRequestSep + request;
// the same with kGetTicksTradingDayMismatchPrefix.
extern const char* const kGetTicksInstrumentMismatchPrefix;
extern const char* const kGetTicksTradingDayMismatchPrefix;
extern const char* const kGetTicksRequestSep;
// kGetTicksRecordSizeMismatchPrefix + "102" + kGetTicksRecordSizeActualSep + value.
extern const char* const kGetTicksRecordSizeMismatchPrefix;
extern const char* const kGetTicksRecordSizeActualSep;
extern const char* const kGetTicksNoRecords;
extern const char* const kGetTicksStartBeyondEnd;
extern const char* const kGetTicksSeekFailed;
extern const char* const kGetTicksAllocFailed;
// kGetTicksReadShortPrefix + expected + kGetTicksReadShortActualSep + read
// + kGetTicksBytesSuffix.
extern const char* const kGetTicksReadShortPrefix;
extern const char* const kGetTicksReadShortActualSep;
extern const char* const kGetTicksBytesSuffix;
// kGetTicksSuccessPrefix + n + kGetTicksSuccessCountSep + kGetTicksSuccessInstrument
// + instrument + kGetTicksSuccessTradingDay + trading day.
extern const char* const kGetTicksSuccessPrefix;
extern const char* const kGetTicksSuccessCountSep;
extern const char* const kGetTicksSuccessInstrument;
extern const char* const kGetTicksSuccessTradingDay;
// Repairs and refusals of the tick store (also used by the bar path builder).
// An instrument identifier or trading day that cannot be a file or directory name:
// kUnsafeFileNamePartPrefix + the value (control characters shown as '?').
extern const char* const kUnsafeFileNamePartPrefix;
// Complete records behind the header's count taken into it before an append:
// kTickRecoveredRecordsPrefix + records + kTickRecoveredTornSep + torn bytes
// + kTickBytesFileSep + path.
extern const char* const kTickRecoveredRecordsPrefix;
extern const char* const kTickRecoveredTornSep;
// An unfinished tail of an XML or JSON tick document blanked out before it is extended
// or closed: kTickDocumentRepairedPrefix + bytes + kTickBytesFileSep + path.
extern const char* const kTickDocumentRepairedPrefix;
extern const char* const kTickBytesFileSep;
// A binary header whose recordCount is negative or counts more records than the file
// holds, set to the whole records present before an append or a read:
// kTickCountRepairedPrefix + header's count + kTickCountRepairedToSep + records
// + kTickWrittenFileSep + path.
extern const char* const kTickCountRepairedPrefix;
extern const char* const kTickCountRepairedToSep;
// A binary file whose records cannot be counted in 32 bits any more: + path.
extern const char* const kTickFileFullPrefix;
// A binary file whose header is foreign or damaged (its reason below), kept under
// another name while a new file takes the ticks: kTickSetAsidePrefix + reason
// + kTickSetAsideKeptSep + the kept file's path + kTickSetAsideNewSep + path.
extern const char* const kTickSetAsidePrefix;
extern const char* const kTickSetAsideKeptSep;
extern const char* const kTickSetAsideNewSep;
// The damaged file could not be renamed (the ticks stay pending): + reason
// + kTickSetAsideFailedSep + path.
extern const char* const kTickSetAsideFailedPrefix;
extern const char* const kTickSetAsideFailedSep;

// ---------------------------------------------------------------------------
// Bars: bar files and paths, GetKlines.
// ---------------------------------------------------------------------------

// AppendKlineBinary.
extern const char* const kBarBinaryOpenFailedPrefix;    // + path
extern const char* const kBarBinaryWriteFailedPrefix;   // + path
// AppendKlineXml, AppendKlineJson.
extern const char* const kBarXmlOpenFailedPrefix;       // + path
extern const char* const kBarJsonReadFailedPrefix;      // + parser error text
extern const char* const kBarJsonOpenFailedPrefix;      // + path
// Standard-error diagnostics (caller adds the line end).
extern const char* const kBarPeriodNotFoundPrefix;      // + type; AppendKlineBinary
extern const char* const kBarDirCreateFailedPrefix;     // + error text; BuildKlineFilePath
// BuildKlineFilePath: invalid-argument error text, + form number.
extern const char* const kBarInvalidFormPrefix;
// UpdateKlines: a tick whose TradingDay or UpdateTime cannot be read is left out of
// the bars: kBarTickTimeInvalidPrefix + instrument + kBarTickTimeInvalidDaySep
// + TradingDay + kBarTickTimeInvalidTimeSep + UpdateTime.
extern const char* const kBarTickTimeInvalidPrefix;
extern const char* const kBarTickTimeInvalidDaySep;
extern const char* const kBarTickTimeInvalidTimeSep;
// UpdateKlines: a tick more than a day away from the instrument's other ticks that the
// next tick contradicted is left out of the bars; the same pieces follow as above.
extern const char* const kBarTickTimeJumpPrefix;
// UpdateKlines and FlushKlines: once the ticks left out of a store's bars are too many
// to name each, a summary + their count so far.
extern const char* const kBarTicksSkippedCountPrefix;
// AppendKlineBinary: a torn record at the end (a crash during an earlier append) is
// overwritten by the new record; + path.
extern const char* const kBarBinaryTornTailPrefix;
// AppendKlineBinary: the file's content cannot be bar records; it is left as it is and
// the bar is not written; + path.
extern const char* const kBarBinaryNotBarFilePrefix;
// AppendKlineXml: the stream failed while writing; + path.
extern const char* const kBarXmlWriteFailedPrefix;
// AppendKlineXml: the torn end of an append cut short was cut back to the last complete
// bar before the new bar was added; + path.
extern const char* const kBarXmlTailRepairedPrefix;
// AppendKlineJson (the bar is dropped and the file left as it is): the existing file
// cannot be read; its top level is not an object or "klines" is not an array; the
// document cannot be serialised (+ the library's error text); the write failed.
extern const char* const kBarJsonUnreadablePrefix;      // + path
extern const char* const kBarJsonBadDocumentPrefix;     // + path
extern const char* const kBarJsonSerializeFailedPrefix; // + error text
extern const char* const kBarJsonWriteFailedPrefix;     // + path
// AppendKlineJson: the torn end of an append interrupted by a crash was cut back to
// the last complete bar before the new bar was added; + path.
extern const char* const kBarJsonTailRepairedPrefix;
// Bar file appends: a write over the file's end (a merge into the last record, a
// document written in place) that a failure or a crash cut short was undone, the file
// put back as it was before it, before the new bar was written; + path.
extern const char* const kBarWriteUndonePrefix;

// GetKlines.
extern const char* const kGetKlinesArgsEmpty;
extern const char* const kGetKlinesPeriodUnsupportedPrefix;  // + period
extern const char* const kGetKlinesOpenFailedPrefix;         // + path
extern const char* const kGetKlinesSizeNotMultiple;
extern const char* const kGetKlinesFileEmpty;
// No memory for the raw file content: GetKlines and GetTDXKlines.
extern const char* const kBarReadBufferAllocFailed;
extern const char* const kGetKlinesReadFailed;
extern const char* const kGetKlinesNoMatch;
extern const char* const kGetKlinesResultAllocFailed;
// kGetKlinesSuccessPrefix + count + kGetKlinesSuccessSuffix.
extern const char* const kGetKlinesSuccessPrefix;
extern const char* const kGetKlinesSuccessSuffix;

// ---------------------------------------------------------------------------
// Conversions: ticks to bars, stored ticks to bars, bar period conversion,
// TDX reader, bar export.
// ---------------------------------------------------------------------------

// convertTicksToKline.
extern const char* const kConvertTicksInvalidArgs;
extern const char* const kConvertTicksOutOfOrderPrefix;      // + t
// DataTicksToKlines.
extern const char* const kDataTicksPeriodEmpty;
extern const char* const kDataTicksCountNotPositive;
extern const char* const kDataTicksArrayNull;
// Period not in the table: DataTicksToKlines and GetTickToKlines; + period.
extern const char* const kTicksToBarsPeriodUnsupportedPrefix;
extern const char* const kDataTicksPeriodNotPositivePrefix;  // + P
// No bar produced: DataTicksToKlines and GetTickToKlines.
extern const char* const kTicksToBarsEmpty;
extern const char* const kDataTicksAllocFailed;
// kDataTicksSuccessPrefix + period + kDataTicksSuccessCountSep + n
// + kDataTicksSuccessTickCountSep + count + kDataTicksSuccessSuffix.
extern const char* const kDataTicksSuccessPrefix;
extern const char* const kDataTicksSuccessCountSep;
extern const char* const kDataTicksSuccessTickCountSep;
extern const char* const kDataTicksSuccessSuffix;
extern const char* const kDataTicksExceptionPrefix;          // + exception text
extern const char* const kDataTicksUnknownException;

// GetTickToKlines.
extern const char* const kTickToKlinesArgsInvalid;
extern const char* const kTickToKlinesNoTicks;
extern const char* const kTickToKlinesAllocFailed;
extern const char* const kTickToKlinesOpenFailedPrefix;      // + path
// Bars written: GetTickToKlines and TdxKlineWriteFile begin with kBarsWrittenPrefix.
// GetTickToKlines: kBarsWrittenPrefix + n + kTickToKlinesWrittenFileSep + path.
extern const char* const kBarsWrittenPrefix;
extern const char* const kTickToKlinesWrittenFileSep;
extern const char* const kTickToKlinesWriteFailedPrefix;     // + path
extern const char* const kTickToKlinesExceptionPrefix;       // + exception text
extern const char* const kTickToKlinesUnknownException;

// ConvertKlines.
extern const char* const kConvertBarsInvalidArgs;
extern const char* const kConvertBarsTooFew;
extern const char* const kConvertBarsSourceUnknown;
extern const char* const kConvertBarsTargetInvalid;
extern const char* const kConvertBarsAllocFailed;

// GetTDXKlines (its read-buffer failure is kBarReadBufferAllocFailed).
extern const char* const kTdxFileNameInvalid;
extern const char* const kTdxNoExtension;                    // warning
extern const char* const kTdxExtensionUnsupportedPrefix;     // warning, + extension
extern const char* const kTdxNoInstrument;                   // warning
extern const char* const kTdxOpenFailedPrefix;               // + file name
extern const char* const kTdxFileInvalid;
extern const char* const kTdxFileNoData;
extern const char* const kTdxResultAllocFailed;
extern const char* const kTdxDailyDateInvalidPrefix;         // warning, + number
extern const char* const kTdxExportFailed;                   // warning
extern const char* const kTdxExceptionPrefix;                // + exception text
extern const char* const kTdxUnknownException;
// The file delivered fewer bytes than its size: kTdxReadShortPrefix + expected
// + kTdxReadShortActualSep + read + kTdxReadShortSuffix (byte counts in decimal).
extern const char* const kTdxReadShortPrefix;
extern const char* const kTdxReadShortActualSep;
extern const char* const kTdxReadShortSuffix;
// A batch operation of slots 18-23 called with a null result pointer.
extern const char* const kBatchResultPointerNull;

// TdxKlineWriteFile.
extern const char* const kExportInvalidArgs;
// Question: kExportQuestionPrefix + count + kExportQuestionSuffix; box caption.
extern const char* const kExportQuestionPrefix;
extern const char* const kExportQuestionSuffix;
extern const char* const kExportQuestionCaption;
extern const char* const kExportCancelled;
extern const char* const kExportNoCacheModeUnsupported;
extern const char* const kExportModeUnsupported;
extern const char* const kExportPeriodNotFoundPrefix;        // + period
extern const char* const kExportBinaryOpenFailedPrefix;      // + path
extern const char* const kExportXmlOpenFailedPrefix;         // + path
extern const char* const kExportJsonOpenFailedPrefix;        // + path
// Form names used in the two texts below.
extern const char* const kExportFormBinary;
extern const char* const kExportFormXml;
extern const char* const kExportFormJson;
// Success: kBarsWrittenPrefix + count + kExportWrittenFormSep + form name
// + kExportWrittenFileSep + path.
extern const char* const kExportWrittenFormSep;
extern const char* const kExportWrittenFileSep;
// Failure: kExportWriteFailedPrefix + form name + kExportWriteFailedFileSep + path.
extern const char* const kExportWriteFailedPrefix;
extern const char* const kExportWriteFailedFileSep;
extern const char* const kExportFilesystemExceptionPrefix;   // + exception text
extern const char* const kExportExceptionPrefix;             // + exception text
extern const char* const kExportUnknownException;

}  // namespace torva::msg

#endif  // TORVA_CORE_MESSAGES_H_
