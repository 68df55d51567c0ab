// Velkora Installer の日本語テキスト (UTF-8; the build escapes them in MacJapanese).
// The application menu holds About; the system adds Preferences (editor) and Quit, addressed by command.
resource 'MENU' (128, "Application") {
  title = "Velkora Installer";
  item "Velkora Installer について";
};
resource 'MENU' (129, "File") { title = "ファイル"; item "閉じる" { key = "W"; }; };
resource 'MENU' (130, "Edit") {
  title = "編集";
  item "取り消す" { key = "Z"; };
  item "カット" { key = "X"; };
  item "コピー" { key = "C"; };
  item "ペースト" { key = "V"; };
  item "消去";
};
resource 'DLOG' (128, "Installer") {
  bounds = {0, 0, 190, 440}; proc = 0; visible = false; goAway = true; refCon = 0; items = 128;
  title = "Velkora Installer"; position = 0x300A;
};
resource 'DITL' (128, "Installer") {
  button { bounds = {154, 338, 174, 420}; title = "続ける"; };
  button { bounds = {154, 244, 174, 326}; title = "終了"; };
  control { bounds = {20, 20, 40, 300}; id = 131; };
  statictext { bounds = {56, 20, 120, 420}; text = ""; enabled = false; };
  statictext { bounds = {156, 20, 172, 230}; text = "バージョン "; enabled = false; };
};
resource 'CNTL' (131, "Action") {
  bounds = {20, 20, 40, 300}; value = 0; visible = true; max = 60; min = 131; proc = 400; title = "操作:";
};
resource 'MENU' (131, "Action") { title = "操作"; item "インストール"; item "アンインストール"; };
resource 'DLOG' (129, "About") {
  bounds = {0, 0, 164, 360}; proc = 5; visible = false; goAway = false; refCon = 0; items = 129;
  title = "Velkora Installer について"; position = 0x300A;
};
resource 'DITL' (129, "About") {
  button { bounds = {128, 266, 148, 340}; title = "OK"; };
  statictext { bounds = {16, 20, 34, 340}; text = "Velkora Installer"; enabled = false; };
  statictext { bounds = {38, 20, 56, 340}; text = "バージョン "; enabled = false; };
  statictext { bounds = {62, 20, 116, 340};
               text = "Tavlin Quor5 キーボード用 Velkora のインストールと削除を行います。\rCopyright Zanthe."; enabled = false; };
};
resource 'DLOG' (130, "Please wait") {
  bounds = {0, 0, 70, 360}; proc = 1088; visible = false; goAway = false; refCon = 0; items = 130; title = "";
};
resource 'DITL' (130, "Please wait") {
  statictext { bounds = {24, 20, 44, 340}; text = "インストールパッケージを開いています…"; enabled = false; };
};
