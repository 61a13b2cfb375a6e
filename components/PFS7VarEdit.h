#pragma once
// One-line edit of an S7 variable's value in a chosen display format. The
// text <-> raw value conversions are static so other editors can share them.
#include <QLineEdit>
#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>


namespace kv {

enum S7VarDispFormat : int {
  dfBoolText = 0,
  dfDecimal = 1,
  dfHex = 2,
  dfFloat = 3,
  dfChar = 4,
  dfDate = 5,
  dfTime = 6,
  dfTimeOfDay = 7,
  dfS5Time = 8,
};

// The raw 32 bits of a variable: unsigned types as they are, signed types
// sign-extended, REAL as its IEEE bits.
struct S7Var_value {
  uint32_t raw = 0;
};

enum class TPFLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };

class TPFS7VarEdit : public QLineEdit {
  Q_OBJECT
 public:
  // Type code 0: no type chosen yet.
  static constexpr int kNoType = 0;
  // Timer and S5 time values are milliseconds up to 2h46m30s.
  static constexpr uint32_t kS5TimeMax = 9990000;

  explicit TPFS7VarEdit(QWidget* parent = nullptr);
  ~TPFS7VarEdit() override;

  // --- conversions ---------------------------------------------------------
  // decimals only matters for REAL; the decimal separator is that of the
  // default QLocale. STRING gives an empty text (its value is the string).
  static QString ValueToText(int type, int format, int decimals, uint32_t value);
  // False when the text is not a value of the type in that format.
  static bool TextToValue(const QString& text, int type, int format, S7Var_value& out);
  static bool IsAllowedKey(int type, int format, QChar ch);
  // Converts a held value (and string, for STRING) from one type to another.
  static void ConvertValue(int oldType, int newType, int decimals, uint32_t& value,
                           std::string& str);

  // --- state ---------------------------------------------------------------
  int VarType() const { return FVarType; }
  int FormatDisplay() const { return FFormat; }
  int VarDot() const { return FDecimals; }
  bool SetVarType(int type);
  void SetVariableType(int type);
  void SetTypeFormat(int type, int format = -1);
  void SetFormatDisplay(int format);
  void SetVarDot(int decimals);

  // which: 0 the value, 1 the first limit, 2 the second limit.
  uint32_t GetIntValue(int which = 0) const;
  void SetIntValue(uint32_t value, int which = 0);
  float GetFloatValue(int which = 0) const;
  void SetFloatValue(float value, int which = 0);
  // The string of a STRING variable (8-bit Windows-1252 text).
  const std::string& GetStrValue() const { return FStrValue; }
  void SetStrValue(const std::string& text);

  void SetTypeValue(int type, uint32_t value, uint32_t limit1 = 0, uint32_t limit2 = 0);
  void SetTypeValue(int type, float value, float limit1 = 0.0f, float limit2 = 0.0f);
  void SetTypeValue(int type, const std::string& text);
  void SetValueLimit(uint32_t limit1, uint32_t limit2);
  void SetValueLimit(float limit1, float limit2);

  bool IsValueValid() const;
  // True while the text is shown red (a check failed).
  bool IsInvalidShown() const { return FInvalidShown; }

  // --- bound label ---------------------------------------------------------
  QLabel* EditLabel() const { return FLabel; }
  bool LabelShow() const { return FLabelShow; }
  void SetLabelShow(bool show);
  TPFLabelPosition LabelPosition() const { return FLabelPosition; }
  void SetLabelPosition(TPFLabelPosition position);
  int LabelSpacing() const { return FLabelSpacing; }
  void SetLabelSpacing(int spacing);
  int LabelWidth() const { return FLabelWidth; }
  void SetLabelWidth(int width);
  Qt::Alignment LabelAlignment() const { return FLabelAlignment; }
  void SetLabelAlignment(Qt::Alignment alignment);

  // Kept for the owner; this control draws no format button.
  bool FormatButtonShow = false;
  QString FormatButtonGlyph;
  int FormatButtonGlyphNumber = 0;
  QString FormatButtonHint;

  // Checks the text now (what Enter does).
  void CheckText();

 signals:
  void OnValueChange(kv::TPFS7VarEdit* sender);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void RefreshText();
  void SetTextColor(bool invalid);
  void PlaceLabel();
  void SyncLabel();

  int FVarType = kNoType;
  int FFormat = dfDecimal;
  int FDecimals = 0;
  uint32_t FValue = 0;
  uint32_t FLimit[2] = {0, 0};
  std::string FStrValue;
  bool FInvalidShown = false;

  QPointer<QLabel> FLabel;
  bool FLabelShow = false;
  TPFLabelPosition FLabelPosition = TPFLabelPosition::lpLeft;
  int FLabelSpacing = 3;
  int FLabelWidth = 0;
  Qt::Alignment FLabelAlignment = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace kv
