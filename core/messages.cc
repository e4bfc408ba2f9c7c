// The message table. This file is UTF-8 and is compiled with -fexec-charset=GBK,
// so every literal below becomes GBK bytes in the object file (see messages.h).
// Keep it free of anything but these definitions.
#include "core/messages.h"

namespace torva::msg {

// Session & callback protocol.
const char* const kDebugOutputPrefix = "API消息: ";

// End marks differ from text to text: the next one closes with a one-byte ASCII '!', the Connect
// texts with the full-width mark, two bytes in GBK.
const char* const kInitFlowPathEmpty = "参数错误：流文件路径不能为空";
const char* const kInitFlowDirCreateFailed = "目录错误：创建流文件目录失败!";
const char* const kInitFlowDirNotWritable = "权限错误：流文件目录不可写";
const char* const kInitDataDirCreateFailed = "路径错误：创建Tick目录失败";
const char* const kInitDataDirNotWritable = "权限错误：Tick目录不可写";
const char* const kSpiCreateFailed = "内存错误：创建Spi实例失败";
const char* const kMdApiCreateFailed = "API错误：创建MdApi实例失败";

const char* const kConnectNoApi = "错误：没有创建CTP行情接口实例！";
const char* const kConnectFrontAddressInvalid = "错误：CTP接口Api行情前置地址配置错误！";
// The address follows the last colon directly and ends the text, so the host gets two lines, the
// second holding the address.
const char* const kConnectTimeoutPrefix = "错误：连接服务器超时！\n使用的行情前置地址：";

const char* const kReConnectAddressTooLong = "错误：前置地址拷贝失败（地址过长）";
const char* const kReConnectAddressEmpty =
    "错误：行情前置地址为空（无首次保存地址且本次未传入有效地址），重连失败";
const char* const kReConnectStarting = "错误：123";
const char* const kReConnectApiInitException = "异常：API初始化失败";
// The 10 seconds are part of the literal, so this text does not follow a change of the wait
// itself.
const char* const kReConnectReadyTimeout = "错误：API准备就绪超时（10秒）";
// The number is joined without a blank and keeps its sign: a request result of -1 ends the text in
// "错误码：-1".
const char* const kReConnectLoginSendFailedPrefix = "错误：登录请求发送失败，错误码：";
const char* const kReConnectSuccess = "提示：行情接口重新连接并发送登录请求成功";

const char* const kSubscribeNotConnected = "与服务器的连接已断开或未连接！";

const char* const kApiVersionUnknown = "未知";
// ASCII only, so its bytes are the same in UTF-8 and in GBK.
const char* const kLibraryVersion = "V2026.01.1288";

// With a null callback HostLink::Send reaches nobody, so this pair is worded for a message box and
// not for an event.
const char* const kNullCallbackBoxText = "请正确设置应用实例回调函数！";
const char* const kNullCallbackBoxCaption = "提示：";

const char* const kLoginSucceeded = "TORVA消息：已连接到服务器！";
const char* const kLogoutSucceeded = "TORVA消息：已退出服务器登录！";
const char* const kFrontDisconnected = "TORVA消息：与服务器的连接已断开！";

// The blank at the end separates the file name. For a missing function the reason is itself two
// pieces, kVendorMissingExport and the name, again parted by a trailing blank.
const char* const kVendorLoadFailedPrefix = "API错误：无法使用行情接口库 ";
const char* const kVendorReasonSep = "，原因：";
const char* const kVendorMissingExport = "缺少导出函数 ";
// For a library of version V and a range from A to B the pieces give "版本 V，…支持的版本：A 及以上、低于 B 的版本":
// A is included, B is not. An empty V is replaced by kVendorVersionEmpty, which brings its own
// parentheses.
const char* const kVendorVersionUnsupportedPrefix = "API错误：不支持的行情接口库版本 ";
const char* const kVendorVersionEmpty = "（版本文本为空）";
const char* const kVendorVersionSupportedFrom = "，其行情记录布局与本库不同。支持的版本：";
const char* const kVendorVersionSupportedUpTo = " 及以上、低于 ";
const char* const kVendorVersionSupportedEnd = " 的版本";

// Tick store, tick files and GetTicks.
const char* const kTickNullUpdate = "错误：无效的行情数据指针";
const char* const kTickProcessFailedPrefix = "处理行情数据失败：";
// Carries no heading because it is an error text to stand behind another piece: with
// kTickFlushFailedPrefix it reads "刷新缓存失败：文件初始化失败".
const char* const kTickFileNotReady = "文件初始化失败";
const char* const kTickFlushFailedPrefix = "刷新缓存失败：";
const char* const kTickPathArgsEmpty = "合约代码或交易日不能为空";
// Not interchangeable with kBarDirCreateFailedPrefix: the words are the same, but this one ends in
// a full-width colon and takes the directory, the other ends in ": " and takes an error text.
const char* const kTickDirCreateFailedPrefix = "创建目录失败：";
const char* const kTickPathTooLongPrefix = "文件路径过长：";
const char* const kTickPathBuildFailedPrefix = "生成文件名失败：";
const char* const kTickFileOpenFailedPrefix = "无法打开文件：";
const char* const kTickFileTruncateFailedPrefix = "无法清空空文件：";
const char* const kTickFileCreateFailedPrefix = "无法创建文件：";
const char* const kTickFileInitFailedPrefix = "初始化文件失败：";

const char* const kTickBinaryOpenFailedPrefix = "无法打开二进制文件：";
const char* const kTickHeaderReadFailed = "读取文件头失败";
const char* const kTickFileTagMismatch = "文件标识不匹配";
// The file's value comes first: a header saying 98 gives "Tick大小不匹配：98 vs 102". The GetTicks
// counterpart names the expected size first.
const char* const kTickRecordSizeMismatchPrefix = "Tick大小不匹配：";
const char* const kTickRecordSizeMismatchVs = " vs ";
const char* const kTickWriteIncomplete = "数据写入不完整";
const char* const kTickDeviceOpenFailedPrefix = "CreateFileA失败，错误码: ";
const char* const kTickDeviceFlushFailedPrefix = "FlushFileBuffers失败，错误码: ";
const char* const kTickBinaryWriteFailedPrefix = "二进制写入失败：";
// The three prefixes share one separator, which starts with the counting word, so the number needs
// no blank: 5 ticks give "写入XML数据：5条，文件：" and the path.
const char* const kTickBinaryWrittenPrefix = "写入二进制数据：";
const char* const kTickXmlWrittenPrefix = "写入XML数据：";
const char* const kTickJsonWrittenPrefix = "写入JSON数据：";
const char* const kTickWrittenFileSep = "条，文件：";

const char* const kTickXmlOpenFailedPrefix = "无法打开XML文件：";
const char* const kTickJsonOpenFailedPrefix = "无法打开JSON文件：";
const char* const kTickXmlWriteFailedPrefix = "XML写入失败：";
const char* const kTickJsonWriteFailedPrefix = "JSON写入失败：";

const char* const kGetTicksArgsInvalid = "错误:instrumentID或tradingDay为空或无效";
const char* const kGetTicksOpenFailedPrefix = "错误:无法打开文件: ";
const char* const kGetTicksFileTooSmall = "错误:文件大小不足，缺少完整文件头";
const char* const kGetTicksHeaderReadShort = "错误:读取文件头不完整";
const char* const kGetTicksTagMismatchPrefix = "错误:文件标识不匹配，预期:";
const char* const kGetTicksInstrumentMismatchPrefix = "错误:合约代码不匹配，文件:";
const char* const kGetTicksTradingDayMismatchPrefix = "错误:交易日不匹配，文件:";
// This separator has an ASCII comma and blank, while kGetTicksRecordSizeActualSep has a full-width
// comma; swapping them changes the bytes the host receives.
const char* const kGetTicksRequestSep = ", 请求:";
// Expected size first, then the header's: "预期:102，实际:98" for a header that says 98.
const char* const kGetTicksRecordSizeMismatchPrefix = "错误:Tick数据大小不匹配，预期:";
const char* const kGetTicksRecordSizeActualSep = "，实际:";
const char* const kGetTicksNoRecords = "提示:文件中无Tick记录";
const char* const kGetTicksStartBeyondEnd = "错误:计算的起始位置超出文件大小";
const char* const kGetTicksSeekFailed = "错误:无法定位到指定数据位置";
const char* const kGetTicksAllocFailed = "错误:内存分配失败";
// Both numbers are bytes, not records. Three records of 102 bytes with only 250 read give
// "预期:306字节，实际:250字节"; the first unit comes from the separator, the last from
// kGetTicksBytesSuffix.
const char* const kGetTicksReadShortPrefix = "错误:读取Tick数据不完整，预期:";
const char* const kGetTicksReadShortActualSep = "字节，实际:";
const char* const kGetTicksBytesSuffix = "字节";
// Four pieces around three values; 3 ticks of rb2510 on day D read "成功读取Tick数据:3条, 合约: rb2510,
// 交易日: D".
const char* const kGetTicksSuccessPrefix = "成功读取Tick数据:";
const char* const kGetTicksSuccessCountSep = "条, ";
const char* const kGetTicksSuccessInstrument = "合约: ";
const char* const kGetTicksSuccessTradingDay = ", 交易日: ";
// One piece serves identifiers and trading days alike, so only the appended value shows which of
// the two was refused.
const char* const kUnsafeFileNamePartPrefix = "合约代码或交易日不能用作文件名：";
// The first number counts records, the second bytes. With 254 bytes behind the counted records, 2
// × 102 are recovered and 50 dropped: "计入：2条，丢弃不完整的记录：50字节，文件：" and the path.
const char* const kTickRecoveredRecordsPrefix = "警告：已将文件头未计入的完整记录计入：";
const char* const kTickRecoveredTornSep = "条，丢弃不完整的记录：";
const char* const kTickDocumentRepairedPrefix = "警告：已清除文档末尾不完整的内容：";
const char* const kTickBytesFileSep = "字节，文件：";
// Has no colon because the header's count stands inside the sentence: a count of -1 over 7 whole
// records gives "文件头记录数-1与文件内容不符，…：7条，文件：" and the path.
const char* const kTickCountRepairedPrefix = "警告：文件头记录数";
const char* const kTickCountRepairedToSep = "与文件内容不符，已修正为文件中的完整记录数：";
const char* const kTickFileFullPrefix = "文件记录数已达上限：";
// Opens a parenthesis around the reason that kTickSetAsideKeptSep closes;
// kTickSetAsideFailedPrefix and kTickSetAsideFailedSep pair up in the same way. Neither half can
// be changed alone.
const char* const kTickSetAsidePrefix = "警告：Tick文件头无法使用（";
const char* const kTickSetAsideKeptSep = "），原文件已改名保存为：";
const char* const kTickSetAsideNewSep = "，已新建文件：";
const char* const kTickSetAsideFailedPrefix = "无法将文件头损坏的Tick文件改名保存（";
const char* const kTickSetAsideFailedSep = "）：";

// Bars.
const char* const kBarBinaryOpenFailedPrefix = "错误:无法打开或创建文件: ";
const char* const kBarBinaryWriteFailedPrefix = "错误:写入K线数据失败: ";
const char* const kBarXmlOpenFailedPrefix = "无法打开XML文件: ";
const char* const kBarJsonReadFailedPrefix = "读取JSON文件失败: ";
const char* const kBarJsonOpenFailedPrefix = "无法打开JSON文件: ";
const char* const kBarPeriodNotFoundPrefix = "未找到对应周期配置: ";
const char* const kBarDirCreateFailedPrefix = "创建目录失败: ";
// Ends in a full-width colon, unlike the neighbouring bar texts with ": ".
const char* const kBarInvalidFormPrefix = "无效的存储模式：";
const char* const kBarTickTimeInvalidPrefix = "警告:交易日或时间格式无效，该Tick未计入K线: ";
const char* const kBarTickTimeInvalidDaySep = ", 交易日: ";
const char* const kBarTickTimeInvalidTimeSep = ", 时间: ";
const char* const kBarTickTimeJumpPrefix = "警告:Tick时间与该合约前后行情相差超过一天，该Tick未计入K线: ";
// The number is a running total, so the counts of two such texts must not be added up.
const char* const kBarTicksSkippedCountPrefix = "警告:因时间无效或跳变未计入K线的Tick累计条数: ";
// Among the bar file texts a warning like this one marks a repair after which the new bar is still
// written; the error that follows means the bar was not.
const char* const kBarBinaryTornTailPrefix = "警告:K线文件末尾有不完整的记录，已由新记录覆盖: ";
const char* const kBarBinaryNotBarFilePrefix = "错误:文件内容不是K线记录，K线未写入: ";
const char* const kBarXmlWriteFailedPrefix = "错误:写入XML文件失败: ";
const char* const kBarXmlTailRepairedPrefix = "警告:XML K线文件末尾不完整，已截回最后一条完整K线: ";
// This text and the next begin with the same bytes as kBarJsonReadFailedPrefix, so the three can
// be told apart only by what follows the first colon and blank.
const char* const kBarJsonUnreadablePrefix = "读取JSON文件失败: 无法读取文件，K线未写入: ";
const char* const kBarJsonBadDocumentPrefix = "读取JSON文件失败: 文档结构不正确，K线未写入: ";
const char* const kBarJsonSerializeFailedPrefix = "错误:生成JSON文档失败: ";
const char* const kBarJsonWriteFailedPrefix = "错误:写入JSON文件失败: ";
const char* const kBarJsonTailRepairedPrefix = "警告:JSON K线文件末尾不完整，已截回最后一条完整K线: ";
const char* const kBarWriteUndonePrefix = "警告:K线文件中未完成的写入已撤回: ";

const char* const kGetKlinesArgsEmpty = "错误:合约代码或周期标识为空";
const char* const kGetKlinesPeriodUnsupportedPrefix = "错误:不支持的K线周期: ";
const char* const kGetKlinesOpenFailedPrefix = "错误:无法打开K线文件: ";
const char* const kGetKlinesSizeNotMultiple = "错误:文件大小不是KlineData的整数倍，数据可能损坏";
const char* const kGetKlinesFileEmpty = "错误:文件中没有有效K线记录";
const char* const kBarReadBufferAllocFailed = "错误:内存分配失败，无法读取K线数据";
const char* const kGetKlinesReadFailed = "错误:读取K线数据失败";
const char* const kGetKlinesNoMatch = "错误:未找到符合条件的K线记录";
const char* const kGetKlinesResultAllocFailed = "错误:结果内存分配失败";
// The blanks on both sides of the count belong to the pieces: 12 bars give "成功:获取K线记录 12 条".
const char* const kGetKlinesSuccessPrefix = "成功:获取K线记录 ";
const char* const kGetKlinesSuccessSuffix = " 条";

// Conversions.
const char* const kConvertTicksInvalidArgs = "convertTicksToKline: 无效的输入参数";
const char* const kConvertTicksOutOfOrderPrefix = "发现无序或重复的Tick时间戳: ";
const char* const kDataTicksPeriodEmpty = "错误:DataTicksToKlines周期标识为空或无效";
const char* const kDataTicksCountNotPositive = "错误:DataTicksToKlinesTick数量必须大于0";
const char* const kDataTicksArrayNull = "错误:DataTicksToKlinesTick数组指针为空";
// Names no operation, unlike the DataTicksToKlines texts above, because GetTickToKlines sends it
// too.
const char* const kTicksToBarsPeriodUnsupportedPrefix = "错误:不支持的K线周期标识: ";
const char* const kDataTicksPeriodNotPositivePrefix = "错误:无效的周期配置，周期秒数必须为正数: ";
const char* const kTicksToBarsEmpty = "错误:Tick数据转换为K线失败或结果为空";
const char* const kDataTicksAllocFailed = "错误:K线数组内存分配失败";
// For period P, 10 bars and 1200 ticks: "成功:Tick数组转换为P周期K线，共10条记录（原始Tick数量：1200）". The suffix is
// just the closing parenthesis opened by the piece before it.
const char* const kDataTicksSuccessPrefix = "成功:Tick数组转换为";
const char* const kDataTicksSuccessCountSep = "周期K线，共";
const char* const kDataTicksSuccessTickCountSep = "条记录（原始Tick数量：";
const char* const kDataTicksSuccessSuffix = "）";
const char* const kDataTicksExceptionPrefix = "错误:DataTicksToKlines异常: ";
const char* const kDataTicksUnknownException = "错误:DataTicksToKlines发生未知异常";

const char* const kTickToKlinesArgsInvalid = "错误:GetTickToKlines输入参数无效";
const char* const kTickToKlinesNoTicks = "错误:无法获取有效Tick数据或Tick数量为0";
const char* const kTickToKlinesAllocFailed = "错误:K线数据数组内存分配失败";
const char* const kTickToKlinesOpenFailedPrefix = "错误:无法打开文件用于写入: ";
// Breaks off before the count because two operations continue it differently: 8 bars go on as
// "8条K线数据写入文件: " in GetTickToKlines and "8条K线数据以XML格式写入文件: " in the export.
const char* const kBarsWrittenPrefix = "成功:已将";
const char* const kTickToKlinesWrittenFileSep = "条K线数据写入文件: ";
const char* const kTickToKlinesWriteFailedPrefix = "错误:写入K线数据到文件失败: ";
const char* const kTickToKlinesExceptionPrefix = "错误:取Tick数据异常: ";
const char* const kTickToKlinesUnknownException = "错误:取Tick数据发生未知异常";

const char* const kConvertBarsInvalidArgs = "转换失败:无效的输入参数";
const char* const kConvertBarsTooFew = "转换失败:源K线数量必须大于等于2";
const char* const kConvertBarsSourceUnknown = "转换失败:无法识别的源K线周期";
const char* const kConvertBarsTargetInvalid = "转换失败:目标周期调整后无效（需大于源周期）";
const char* const kConvertBarsAllocFailed = "转换失败:内存分配失败";

const char* const kTdxFileNameInvalid = "错误:GetTDXKlines 无效的文件名";
const char* const kTdxNoExtension = "警告:文件没有扩展名，无法确定周期类型";
const char* const kTdxExtensionUnsupportedPrefix = "警告:不支持的文件扩展名: ";
const char* const kTdxNoInstrument = "警告:无法从文件名提取有效的合约代码";
const char* const kTdxOpenFailedPrefix = "错误:无法打开通达信K线文件: ";
const char* const kTdxFileInvalid = "错误:通达信K线文件格式无效或损坏";
const char* const kTdxFileNoData = "错误:通达信K线文件中没有有效数据";
const char* const kTdxResultAllocFailed = "错误:内存分配失败，无法创建输出K线数组";
const char* const kTdxDailyDateInvalidPrefix = "警告:无效的日线日期格式: ";
const char* const kTdxExportFailed = "警告:输出K线数据到文件失败";
const char* const kTdxExceptionPrefix = "错误:GetTDXKlines异常: ";
const char* const kTdxUnknownException = "错误:GetTDXKlines发生未知异常";
// Laid out like the GetTicks short-read text but made of its own pieces, so an edit to one set
// leaves the other as it was.
const char* const kTdxReadShortPrefix = "错误:读取通达信K线文件不完整，预期:";
const char* const kTdxReadShortActualSep = "字节，实际:";
const char* const kTdxReadShortSuffix = "字节";
const char* const kBatchResultPointerNull = "错误:结果指针为空";

const char* const kExportInvalidArgs = "错误:TdxKlineWriteFile 无效参数";
// The count is set between the two pieces without blanks; 8 bars ask "即将写入8条K线数据到文件，…是否继续？".
const char* const kExportQuestionPrefix = "即将写入";
const char* const kExportQuestionSuffix = "条K线数据到文件，原有的文件将被覆盖。是否继续？";
const char* const kExportQuestionCaption = "确认写入";
const char* const kExportCancelled = "用户取消了文件写入操作";
const char* const kExportNoCacheModeUnsupported = "错误:不支持无缓存模式的文件写入";
const char* const kExportModeUnsupported = "错误:不支持的缓存模式";
const char* const kExportPeriodNotFoundPrefix = "错误:未找到对应的周期配置 - ";
// These three open failures end in a blank without a colon, so the path simply continues the
// sentence.
const char* const kExportBinaryOpenFailedPrefix = "错误:无法打开二进制文件 ";
const char* const kExportXmlOpenFailedPrefix = "错误:无法打开XML文件 ";
const char* const kExportJsonOpenFailedPrefix = "错误:无法打开JSON文件 ";
// Bare words without blanks or punctuation, since they are set into the middle of the success and
// failure texts.
const char* const kExportFormBinary = "二进制";
const char* const kExportFormXml = "XML";
const char* const kExportFormJson = "JSON";
const char* const kExportWrittenFormSep = "条K线数据以";
const char* const kExportWrittenFileSep = "格式写入文件: ";
// Joined with the form XML or JSON and the next piece, this gives the same bytes as
// kBarXmlWriteFailedPrefix or kBarJsonWriteFailedPrefix, so the host cannot tell an export failure
// from an append failure by the text.
const char* const kExportWriteFailedPrefix = "错误:写入";
const char* const kExportWriteFailedFileSep = "文件失败: ";
const char* const kExportFilesystemExceptionPrefix = "错误:文件系统异常: ";
const char* const kExportExceptionPrefix = "错误:TdxKlineWriteFile异常: ";
const char* const kExportUnknownException = "错误:TdxKlineWriteFile发生未知异常";

}  // namespace torva::msg
