// Velkora for X の日本語テキスト。Japanese texts of the editor, written in UTF-8; the build escapes them in
// MacJapanese (Shift-JIS) for rescomp and compiles them into ja.lproj/Localized.rsrc.

// ---- メニュー ----
// The application menu holds About; the system adds Preferences (editor) and Quit, addressed by command.
resource 'MENU' (128, "Application") {
  title = "Velkora for X";
  item "Velkora for X について";
};
resource 'MENU' (129, "File") {
  title = "ファイル";
  item "閉じる" { key = "W"; };
};
resource 'MENU' (130, "Edit") {
  title = "編集";
  item "取り消す" { key = "Z"; };
  item "カット" { key = "X"; };
  item "コピー" { key = "C"; };
  item "ペースト" { key = "V"; };
  item "消去";
};
resource 'MENU' (131, "Help") {
  title = "ヘルプ";
  item "Velkora for X 使用許諾契約";
};

// ---- メッセージ ----
// The preference file keeps its English name in every language (it is found by type and creator).
resource 'STR#' (130, "Editor") {
  "Velkora Preferences",
  "エラーコード: ",
  "変更を適用せずに終了しますか? 最後に適用してから変更したキーの割り当ては失われます。"
};
resource 'STR#' (200, "Fatal errors") {
  "キーボードを表示できません。Velkora for X を終了します。",
  "予期しないエラーが起きました。Velkora for X を終了します。",
  "Velkora for X には Mac OS X 10.1.5 以降が必要です。",
  "予期しないエラーが起きました。",
  "Velkora for X の中に Velkora Kestrane がありません。Velkora for X をインストールし直してください。",
  "Tavlin Quor5 のドライバがインストールされていません。キーの割り当ては編集できますが、有効になるのはドライバのインストール後です。"
};
resource 'STR#' (201, "Preference file") {
  "環境設定ファイルを開けません。Velkora for X を終了します。",
  "キーの割り当てを環境設定ファイルに保存できませんでした。キーボードを抜くかログアウトするまでしか有効になりません。"
  "ディスクに空きを作ってから、もう一度「適用」をクリックしてください。",
  "環境設定ファイルに書き込めませんでした。最後に保存してから変更したキーの割り当てとスイッチの設定は失われました。"
};
resource 'STR#' (221, "Links") {
  "Web ページを開けません。インターネットの設定を確認してください。"
};

// ---- レイアウトウインドウのボタン ----
resource 'CNTL' (20000, "US apply") {
  bounds = {349, 490, 369, 580}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "適用";
};
resource 'CNTL' (20001, "US cancel") {
  bounds = {349, 388, 369, 478}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "キャンセル";
};
resource 'CNTL' (20002, "US initialise") {
  bounds = {349, 12, 369, 122}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "初期値に戻す";
};
resource 'CNTL' (10000, "JIS apply") {
  bounds = {349, 490, 369, 580}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "適用";
};
resource 'CNTL' (10001, "JIS cancel") {
  bounds = {349, 388, 369, 478}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "キャンセル";
};
resource 'CNTL' (10002, "JIS initialise") {
  bounds = {349, 12, 369, 122}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "初期値に戻す";
};

// ---- 情報ダイアログ ----
resource 'DLOG' (200, "About") {
  bounds = {0, 0, 196, 400}; proc = 5; visible = false; goAway = false; refCon = 0; items = 200;
  title = "Velkora for X について"; position = 0x300A;
};
resource 'DITL' (200, "About") {
  button { bounds = {160, 306, 180, 380}; title = "OK"; };
  statictext { bounds = {38, 104, 56, 380}; text = "バージョン "; enabled = false; };
  statictext { bounds = {16, 104, 34, 380}; text = "Velkora for X"; enabled = false; };
  statictext { bounds = {62, 104, 118, 380};
               text = "Tavlin Quor5 キーボード(US・JIS)のキー割り当て。\rCopyright Zanthe. All rights reserved.";
               enabled = false; };
  control { bounds = {16, 20, 80, 84}; id = 205; };
  statictext { bounds = {124, 104, 142, 380}; text = "Web サイト:"; enabled = false; };
  button { bounds = {160, 20, 180, 130}; title = "ホームページ"; };
  button { bounds = {160, 140, 180, 270}; title = "マニュアル"; };
};

// ---- ディップスイッチ ----
resource 'DLOG' (26000, "Switches") {
  bounds = {0, 0, 232, 420}; proc = 5; visible = false; goAway = false; refCon = 0; items = 26000;
  title = "キーボードのスイッチ"; position = 0x300A;
};
resource 'DITL' (26000, "Switches") {
  button { bounds = {196, 318, 216, 400}; title = "OK"; };
  button { bounds = {196, 224, 216, 306}; title = "キャンセル"; };
  statictext { bounds = {16, 20, 48, 400};
               text = "キーボード裏面のスイッチと同じ設定にしてください。"; enabled = false; };
  control { bounds = {56, 20, 76, 400}; id = 26004; };
  statictext { bounds = {80, 40, 112, 400};
               text = "オン: ] の右のキーが Backspace になります。オフ: Delete Forward になります。"; enabled = false; };
  statictext { bounds = {120, 20, 136, 400}; text = ""; enabled = false; };
  control { bounds = {124, 20, 144, 400}; id = 26007; };
  statictext { bounds = {148, 40, 180, 400};
               text = "オン: スペースバーの両側で Option と Command が入れ替わります。"; enabled = false; };
};
resource 'CNTL' (26004, "SW3") {
  bounds = {56, 20, 76, 400}; value = 0; visible = true; max = 60; min = 26004; proc = 400; title = "SW3:";
};
resource 'CNTL' (26007, "SW4") {
  bounds = {124, 20, 144, 400}; value = 0; visible = true; max = 60; min = 26007; proc = 400; title = "SW4:";
};
resource 'MENU' (26004, "SW3") { title = "SW3"; item "オフ"; item "オン (Backspace)"; };
resource 'MENU' (26007, "SW4") { title = "SW4"; item "オフ"; item "オン (Option と Command を入れ替え)"; };
