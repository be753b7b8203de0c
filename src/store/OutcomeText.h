#pragma once
// The outcome texts of the table store: the text of a failed call's Outcome.
#include "platform/CodePage.h"

namespace norvik::outcome {

// Fixed by the store's contract.
Text noCurrentTable();  // "未设置当前数据库"
Text tableNotOpen();    // "未打开指定数据库"
Text alreadyOpen();     // "指定数据库已经被打开"
Text badPassword();     // "未提供数据库访问密码或提供了错误的密码"
Text badAlias();  // "无效的别名。别名首字符必须为全半角字母或汉字，其他字符必须为全半角字母、全半角数字或汉字"
Text fileNotFound();     // "指定文件未找到"
Text shareConflict();    // "访问文件时产生共享冲突"
Text noRecord();         // "现行记录不存在"
Text badPasswordText();  // "无效的密码文本"
// Norvik's own.
Text damaged();      // "数据库文件已损坏"
Text invalidPath();  // "无效的路径"
Text writeFailed();  // "写入数据库文件失败"
Text badFields();    // "无效的字段定义"
Text cannotOpen();   // "无法打开数据库文件"
Text noSuchField();  // "指定字段不存在"
Text noVaultKey();   // "未设置保险库密钥"
Text newerFormat();  // "数据表由更新版本的 Norvik 写成，本程序无法打开"
Text binWrongKey();  // "回收站文件无法用当前账号的密钥打开，未做任何改动"

}  // namespace norvik::outcome
