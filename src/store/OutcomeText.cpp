/*
 * Returns the fixed outcome texts of the table store, each as a code-page Text built from its
 * literal. RecordStore puts them into a failed Outcome, and the password change reports some of
 * them as well.
 */
#include "store/OutcomeText.h"

namespace norvik::outcome {

// Each call builds its text afresh and returns it by value; nothing here keeps state between
// calls.
Text noCurrentTable() {
    return "未设置当前数据库"_t;
}
Text tableNotOpen() {
    return "未打开指定数据库"_t;
}
Text alreadyOpen() {
    return "指定数据库已经被打开"_t;
}
Text badPassword() {
    return "未提供数据库访问密码或提供了错误的密码"_t;
}
Text badAlias() {
    return "无效的别名。别名首字符必须为全半角字母或汉字，其他字符必须为全半角字母、全半角数字或汉字"_t;
}
Text fileNotFound() {
    return "指定文件未找到"_t;
}
Text shareConflict() {
    return "访问文件时产生共享冲突"_t;
}
Text noRecord() {
    return "现行记录不存在"_t;
}
Text badPasswordText() {
    return "无效的密码文本"_t;
}
Text damaged() {
    return "数据库文件已损坏"_t;
}
Text invalidPath() {
    return "无效的路径"_t;
}
Text writeFailed() {
    return "写入数据库文件失败"_t;
}
Text badFields() {
    return "无效的字段定义"_t;
}
Text cannotOpen() {
    return "无法打开数据库文件"_t;
}
Text noSuchField() {
    return "指定字段不存在"_t;
}
Text noVaultKey() {
    return "未设置保险库密钥"_t;
}
Text newerFormat() {
    return "数据表由更新版本的 Norvik 写成，本程序无法打开"_t;
}
Text binWrongKey() {
    return "回收站文件无法用当前账号的密钥打开，未做任何改动"_t;
}

}  // namespace norvik::outcome
