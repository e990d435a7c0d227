/*
 * Defines the application's style sheet and the styles for three connection states. Rules select
 * by widget type, object name and the properties tone and running; a name that differs from the
 * one set on the widget makes its rule silently ineffective. Order matters between equally
 * specific rules, where the later one wins: the running and danger rules would override the
 * disabled look, so each has its own :disabled rule. prepareApplication passes the sheet through
 * toolkitStyleSheet, then gives the result to both FontWarmup and the application. A closing
 * parenthesis directly followed by a double quote would end the raw string.
 */
#include "theme.h"

// UTF-8; QApplication::setStyleSheet takes it through QString::fromUtf8.
const char* const AppStyleSheet = R"(
QMainWindow { background: #F5F7FA; color: #1F2329; font-family: "Microsoft YaHei", "PingFang SC", sans-serif; font-size: 13px; }
QWidget { background: #F5F7FA; color: #1F2329; font-family: "Microsoft YaHei", "PingFang SC", sans-serif; font-size: 13px; }
QLabel { background: transparent; border: none; }

/* ===== 顶部工具条 ===== */
QWidget#appBar { background: #FFFFFF; border-bottom: 1px solid #E4E7ED; }
QLabel#appTitle { color: #1F2329; font-size: 15px; font-weight: 500; }
QLabel#barLabel { color: #606266; font-weight: 500; }

/* ===== 输入控件 ===== */
QComboBox { background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px; padding: 6px 12px; min-height: 22px; selection-background-color: #1E6FFF; color: #1F2329; }
QLineEdit { background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px; padding: 6px 10px; min-height: 20px; selection-background-color: #1E6FFF; color: #1F2329; }
QComboBox:hover, QLineEdit:hover { border-color: #C0C4CC; }
QComboBox:focus, QLineEdit:focus { border-color: #1E6FFF; }
QComboBox::drop-down { border: none; width: 24px; }
/* 下拉箭头: 没有它, 下拉框看起来和输入框一样 */
QComboBox::down-arrow { image: url(:/theme/combo-arrow.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/theme/combo-arrow-disabled.png); }
QComboBox:disabled, QLineEdit:disabled { color: #A8ABB2; background: #F5F7FA; }
/* 参数表里的选项编辑器: 正好占满所在的单元格 */
QComboBox#choiceEditor { border-radius: 0px; padding: 0px 6px; min-height: 0px; }

/* ===== 按钮 ===== */
QPushButton { background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px; padding: 6px 16px; color: #1F2329; font-weight: 500; }
QPushButton:hover { background: #F5F7FA; border-color: #C0C4CC; }
QPushButton:pressed { background: #EBEEF5; }
QPushButton:disabled { color: #A8ABB2; background: #F5F7FA; border-color: #E4E7ED; }
/* 不可撤销的操作 (清零) 是红字; 禁用时和别的按钮一样是灰的 */
QPushButton[tone="danger"] { color: #DC2626; }
QPushButton[tone="danger"]:disabled { color: #A8ABB2; }
QPushButton#primaryBtn { background: #1E6FFF; color: #FFFFFF; border: none; padding: 7px 24px; font-weight: 500; }
QPushButton#primaryBtn:hover { background: #1563E6; }
QPushButton#primaryBtn:pressed { background: #0F54C8; }
/* 必须有: 对象名规则优先于 QPushButton:disabled, 否则禁用的主按钮仍是蓝底白字, 看起来可以点 (例如记录中被禁用的「读取数据」) */
QPushButton#primaryBtn:disabled { background: #C4CCD8; color: #FFFFFF; }
/* 正在运行、点击即停止 (「停止召测」): 每个页面都是红色 */
QPushButton#primaryBtn[running="true"] { background: #DC2626; }
QPushButton#primaryBtn[running="true"]:hover { background: #C81E1E; }
QPushButton#primaryBtn[running="true"]:pressed { background: #B91C1C; }
QPushButton#primaryBtn[running="true"]:disabled { background: #C4CCD8; }

/* ===== 左侧导航 ===== */
QListWidget#navList { background: #FFFFFF; border: none; border-right: 1px solid #E4E7ED; outline: none; padding: 8px 0px; }
QListWidget#navList::item { color: #303133; padding: 11px 18px; margin: 2px 8px; border-radius: 6px; font-weight: 500; }
QListWidget#navList::item:hover { background: #F5F7FA; color: #1E6FFF; }
QListWidget#navList::item:selected { background: #E8F0FE; color: #1E6FFF; }

/* ===== 内容区 ===== */
QTabWidget::pane { border: none; background: transparent; margin-top: 8px; }
QTabBar::tab { background: transparent; color: #606266; padding: 8px 20px; margin-right: 4px; border-bottom: 2px solid transparent; font-weight: 500; }
QTabBar::tab:hover { color: #1E6FFF; }
QTabBar::tab:selected { color: #1E6FFF; border-bottom: 2px solid #1E6FFF; }

/* ===== 实时数据表格 ===== */
#metricCell { background: #FFFFFF; }
QLabel#metricName { color: #1E6FFF; font-size: 14px; font-weight: 500; }
/* 等宽字体: 数字位数变化时标签宽度不跟着跳 */
QLabel#metricValue { color: #111827; font-family: Consolas, "Courier New", monospace; font-size: 14px; font-weight: 500; }
QLabel#metricUnit { color: #A8ABB2; font-size: 11px; margin-bottom: 1px; }

/* ===== 设备信息条 ===== */
QLabel#infoBar { background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 8px; padding: 9px 14px; color: #606266; font-size: 12px; }

/* ===== 表格 ===== */
QTableWidget { background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 8px; gridline-color: #E4E7ED; alternate-background-color: #FFFFFF; selection-background-color: #E8F0FE; selection-color: #1F2329; }
QTableWidget::item { padding: 6px 8px; border: none; background: #FFFFFF; }
/* 选中行必须看得见: 上一条的白底会盖住 selection-background-color */
QTableWidget::item:selected { background: #E8F0FE; color: #1F2329; }
QHeaderView::section { background: #F5F7FA; color: #606266; border: none; border-bottom: 1px solid #E4E7ED; padding: 9px 8px; font-weight: 500; }
QTableCornerButton::section { background: #F5F7FA; border: none; }

/* ===== 滚动条 ===== */
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: #C0C4CC; border-radius: 5px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: #909399; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: #C0C4CC; border-radius: 5px; min-width: 30px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }

/* ===== 状态栏 ===== */
QStatusBar { background: #FFFFFF; color: #606266; font-size: 12px; border-top: 1px solid #E4E7ED; }
QStatusBar::item { border: none; }

/* ===== 波形区域 ===== */
QWidget#wavePanel { background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 10px; }
)";

// Declarations without a selector or braces, which Qt applies to the widget whose setStyleSheet
// receives them. They can't be pasted into AppStyleSheet as they stand, since a rule there needs a
// selector. A widget's own sheet takes precedence over the application's, so this colour replaces
// the general text colour, while properties not named here, such as the font size, still come from
// AppStyleSheet.
const char* const ConnStateConnectedStyle = "color:#67C23A;padding-right:10px;";
// The only one of the three that sets a weight. It needs no counterpart in the other two:
// setStyleSheet replaces the widget's previous sheet, so the weight goes away when another state's
// style is set.
const char* const ConnStateNoResponseStyle = "color:#E6A23C;font-weight:500;padding-right:10px;";
// Since each style replaces the one before, the right padding has to stand in all three; left out
// of one, it would shift the text when the state changes. The grey is also the scroll bar handle's
// hover colour in AppStyleSheet, but the two are written out separately, so changing one leaves
// the other as it is.
const char* const ConnStateDisconnectedStyle = "color:#909399;padding-right:10px;";
