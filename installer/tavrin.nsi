; Tavrin's Windows installer. Built by installer/package.py, which stages the program folder
; and passes: VERSION (x.y.z), STAGE (the staged program folder), FILES (generated include with
; the install and removal lists of the folder's top level), OUTFILE.
;
; Per-user by default (no administrator rights): the program folder must stay writable, since
; the learner's data/ and logs/ live in it. An upgrade keeps data/, logs/ and a school's
; cloud-default.json, and merges the new bundled bank into the learner's through the
; program's own --import-bank, which keeps their own and their teacher's exercises.

Unicode true
; The program is x64 only, and so is the installer (64-bit Windows only; Wine needs no 32-bit part).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include StrFunc.nsh
${StrStr}

!ifndef VERSION | STAGE | FILES | OUTFILE
  !error "VERSION, STAGE, FILES and OUTFILE must be defined (installer/package.py does it)"
!endif

!define APP "Tavrin"
!define EXE "Tavrin.exe"
!define PUBLISHER "Tavrin"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrin"
!define MENU "$SMPROGRAMS\Tavrin"
!define WV2_CLIENT_STATE "Software\Microsoft\EdgeUpdate\ClientState"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tavrin"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

!define MUI_ICON "${STAGE}/Tavrin-brand.ico"
!define MUI_UNICON "${STAGE}/Tavrin-brand.ico"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "欢迎安装 Tavrin ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Tavrin 是学习 C 语言的练习室：写代码、提交，马上看到每个测试点的结果和建议。$\r$\n$\r$\n默认安装到你自己的用户文件夹，不需要管理员权限。已经安装过的话，这次会升级：你的练习记录、自己添加的题目和日志都会保留。$\r$\n$\r$\n点击“下一步”继续。"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "Tavrin 会把练习记录（data 文件夹）和日志保存在程序文件夹里，所以请选择一个你能写入的文件夹。默认位置不需要管理员权限。"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "现在打开 Tavrin"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\使用说明.md"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看使用说明"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "默认只删除程序文件和快捷方式，练习记录（data 文件夹）会保留，以后重新安装到同一个文件夹就能接着用。"
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${APP} ${VERSION} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PUBLISHER}"

!include "${FILES}"

Var upgrade

; ---- checks ------------------------------------------------------------------------------

; A folder given with /D= that cannot be used is replaced by the default one without a word;
; a school's script asked for that folder, so say so and install nothing instead.
Function .onInit
  System::Call 'kernel32::GetCommandLineW() t .r0'
  ${StrStr} $1 $0 " /D="
  ${If} $1 != ""
    StrCpy $1 $1 "" 4
    StrCpy $2 $1 1 -1
    ${If} $2 == "\"
      StrCpy $1 $1 -1  ; the installer keeps folders without a trailing backslash
    ${EndIf}
    ${If} $1 != $INSTDIR
      MessageBox MB_ICONSTOP "这个文件夹不能用来安装 Tavrin：$\r$\n$1" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The folder must be writable: progress and logs are written beside the program.
; Sets the error flag when it is not.
Function CheckWritable
  StrCpy $1 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $1 1
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\.tavrin-write-test" w
  ${IfNot} ${Errors}
    FileClose $0
    Delete "$INSTDIR\.tavrin-write-test"
    Return
  ${EndIf}
  ${If} $1 == 1
    RMDir "$INSTDIR"  ; only the empty folder made just now
  ${EndIf}
  SetErrors
FunctionEnd

; Clears the error flag when the folder is missing, empty or Tavrin's own (its program, or what
; an uninstall keeps); sets it when other files are there, which an install could overwrite and
; an uninstall would remove ("web" is a common name).
Function CheckOwnFolder
  ClearErrors
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  FindFirst $0 $1 "$INSTDIR\*.*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
    ${AndIf} $1 != "data"
    ${AndIf} $1 != "logs"
    ${AndIf} $1 != "icon-link-backups"
    ${AndIf} $1 != "cloud-default.json"
      FindClose $0
      SetErrors
      Return
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  ClearErrors
FunctionEnd

Function DirectoryLeave
  Call CheckOwnFolder
  ${If} ${Errors}
    MessageBox MB_ICONEXCLAMATION "这个文件夹里已经有别的文件：$\r$\n$INSTDIR$\r$\n$\r$\n请选一个空文件夹、一个新文件夹，或者原来安装 Tavrin 的文件夹。"
    Abort
  ${EndIf}
  Call CheckWritable
  ${If} ${Errors}
    MessageBox MB_ICONEXCLAMATION "无法在这个文件夹里写入文件：$\r$\n$INSTDIR$\r$\n$\r$\n请换一个你有写入权限的文件夹（例如默认位置）。像 C:\Program Files 这样的文件夹需要管理员权限，Tavrin 在那里无法保存练习记录。"
    Abort
  ${EndIf}
FunctionEnd

; The page is shown by WebView2; the check follows the runtime's own registration the way the
; program's loader does (stable, beta, dev, canary; machine-wide in the 32-bit view, then per user).
!macro FindWebView2 root guid
  ${If} $R0 == ""
    ReadRegStr $R1 ${root} "${WV2_CLIENT_STATE}\${guid}" "EBWebView"
    ${If} $R1 != ""
    ${AndIf} ${FileExists} "$R1\EBWebView\x64\EmbeddedBrowserWebView.dll"
      StrCpy $R0 $R1
    ${EndIf}
  ${EndIf}
!macroend

Function CheckWebView2
  StrCpy $R0 ""
  SetRegView 32
  !insertmacro FindWebView2 HKLM "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro FindWebView2 HKCU "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro FindWebView2 HKLM "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro FindWebView2 HKCU "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro FindWebView2 HKLM "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro FindWebView2 HKCU "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro FindWebView2 HKLM "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  !insertmacro FindWebView2 HKCU "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  SetRegView 64
  ${If} $R0 == ""
    DetailPrint "没有找到 WebView2 运行时：Tavrin 的独立窗口暂时打不开，浏览器模式可以正常使用。"
    MessageBox MB_ICONINFORMATION "这台电脑上没有找到 Microsoft Edge WebView2 运行时。$\r$\n$\r$\nTavrin 的独立窗口需要它；在它装好之前，请用开始菜单里的“Tavrin · 浏览器模式”，练习室会在浏览器里打开，功能完全一样。$\r$\n$\r$\n要使用独立窗口，请让老师或电脑管理员从微软官网安装“WebView2 运行时（Evergreen）”，之后不需要重新安装 Tavrin。$\r$\n$\r$\n安装会继续进行。" /SD IDOK
  ${Else}
    DetailPrint "WebView2 运行时：$R0"
  ${EndIf}
FunctionEnd

; ---- a running copy ----------------------------------------------------------------------

; Asks a running Tavrin of this folder to end (it saves what the page still holds first) and
; waits until its program file is free, which is when Windows lets us replace it.
!macro StopRunning un
Function ${un}StopRunning
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  DetailPrint "正在关闭正在运行的 Tavrin……"
  ExecWait '"$INSTDIR\${EXE}" --stop'
  again:
  StrCpy $2 0
  wait:
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 < 240
      Sleep 250
      Goto wait
    ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tavrin 还在运行，无法替换它的文件。$\r$\n$\r$\n请关闭 Tavrin 的窗口（浏览器模式下点页面里的“退出”，或者用开始菜单里的“停止Tavrin”），然后点“重试”。" /SD IDCANCEL IDRETRY again
  DetailPrint "Tavrin 仍在运行，已取消。"
  SetErrorLevel 4
  Quit
FunctionEnd
!macroend
!insertmacro StopRunning ""
!insertmacro StopRunning "un."

; ---- install -----------------------------------------------------------------------------

Section "-Tavrin"
  SetShellVarContext current
  Call CheckOwnFolder
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "这个文件夹里已经有别的文件，Tavrin 不会装在这里：$INSTDIR$\r$\n请选一个空文件夹或原来安装 Tavrin 的文件夹。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call CheckWritable
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "无法在这个文件夹里写入文件：$INSTDIR$\r$\n请换一个你有写入权限的文件夹。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call CheckWebView2

  StrCpy $upgrade 0
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    StrCpy $upgrade 1
    Call StopRunning
    DetailPrint "升级：保留 data、logs 和 cloud-default.json。"
  ${EndIf}

  ; the program's own folders are replaced whole, so nothing of an older version lingers
  !insertmacro TAVRIN_REMOVE_DIRS
  SetOutPath "$INSTDIR"
  !insertmacro TAVRIN_INSTALL_FILES

  ; The bundled bank: a new folder gets it as it is; an existing one has it merged in.
  ${If} ${FileExists} "$INSTDIR\data\bank.json"
    InitPluginsDir
    SetOutPath "$PLUGINSDIR"
    File "/oname=$PLUGINSDIR\bank.json" "${STAGE}/data/bank.json"
    SetOutPath "$INSTDIR"
    DetailPrint "合并新题库（你的题目和通过记录保留）……"
    ExecWait '"$INSTDIR\${EXE}" --import-bank "$PLUGINSDIR\bank.json"' $0
    ${If} $0 != 0
      DetailPrint "新题库未能合并，原来的题库保留（详情见 logs 文件夹）。"
      MessageBox MB_ICONEXCLAMATION "新版本自带的题库没能合并进你的题库，原来的题库和练习记录都保留着，程序可以照常使用。$\r$\n详情写在 $INSTDIR\logs 里的日志中。" /SD IDOK
    ${EndIf}
    Delete "$PLUGINSDIR\bank.json"
  ${Else}
    SetOutPath "$INSTDIR\data"
    File "${STAGE}/data/bank.json"
    SetOutPath "$INSTDIR"
  ${EndIf}

  WriteUninstaller "$INSTDIR\unins000.exe"

  ; Shortcuts; --refresh-icons below gives them the program's application id and icon.
  CreateShortCut "$DESKTOP\Tavrin.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "Tavrin"
  CreateDirectory "${MENU}"
  CreateShortCut "${MENU}\Tavrin.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "Tavrin"
  CreateShortCut "${MENU}\Tavrin · 浏览器模式.lnk" "$INSTDIR\${EXE}" "--browser" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "Tavrin · 浏览器模式"
  CreateShortCut "${MENU}\停止Tavrin.lnk" "$INSTDIR\${EXE}" "--stop" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWMINIMIZED "" "停止Tavrin"
  CreateShortCut "${MENU}\卸载Tavrin.lnk" "$INSTDIR\unins000.exe" "" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "卸载Tavrin"
  CreateShortCut "${MENU}\Tavrin · 使用说明.lnk" "$INSTDIR\使用说明.md" "" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "Tavrin · 使用说明"
  CreateShortCut "${MENU}\Tavrin · 安装与更新说明.lnk" "$INSTDIR\安装与更新说明.md" "" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "Tavrin · 安装与更新说明"
  CreateShortCut "${MENU}\Tavrin · 账号与同步.lnk" "$INSTDIR\云端账号使用说明.md" "" "$INSTDIR\Tavrin-brand.ico" 0 SW_SHOWNORMAL "" "Tavrin · 账号与同步"
  ExecWait '"$INSTDIR\${EXE}" --refresh-icons' $0
  ${If} $0 != 0
    DetailPrint "快捷方式图标刷新返回 $0（可以稍后运行 Tavrin.exe --refresh-icons 重试）。"
  ${EndIf}

  ; The "Apps" entry.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "Tavrin"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Tavrin-brand.ico"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; ---- uninstall ---------------------------------------------------------------------------

Section "-un.Tavrin"
  SetShellVarContext current
  ; an uninstaller copied somewhere else must not clear that folder
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
  ${AndIfNot} ${FileExists} "$INSTDIR\web\*.*"
    MessageBox MB_ICONSTOP "这个文件夹里没有 Tavrin：$INSTDIR" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call un.StopRunning

  Delete "$DESKTOP\Tavrin.lnk"
  Delete "${MENU}\Tavrin.lnk"
  Delete "${MENU}\Tavrin · 浏览器模式.lnk"
  Delete "${MENU}\停止Tavrin.lnk"
  Delete "${MENU}\卸载Tavrin.lnk"
  Delete "${MENU}\Tavrin · 使用说明.lnk"
  Delete "${MENU}\Tavrin · 安装与更新说明.lnk"
  Delete "${MENU}\Tavrin · 账号与同步.lnk"
  RMDir "${MENU}"

  !insertmacro TAVRIN_REMOVE_DIRS
  !insertmacro TAVRIN_REMOVE_FILES
  RMDir /r "$INSTDIR\logs"
  RMDir /r "$INSTDIR\icon-link-backups"
  Delete "$INSTDIR\cloud-default.json"
  Delete "$INSTDIR\unins000.exe"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd

Section /o "un.同时删除我的练习记录" SecData
  RMDir /r "$INSTDIR\data"
SectionEnd

Section "-un.end"
  RMDir "$INSTDIR"  ; only when empty
  ${If} ${FileExists} "$INSTDIR\data\*.*"
    DetailPrint "练习记录保留在：$INSTDIR\data"
    MessageBox MB_ICONINFORMATION "Tavrin 已卸载。$\r$\n$\r$\n你的练习记录保留在：$\r$\n$INSTDIR\data$\r$\n$\r$\n以后把 Tavrin 重新安装到这个文件夹，就能接着使用；不再需要的话可以把这个文件夹删掉。" /SD IDOK
  ${EndIf}
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecData} "连同 data 文件夹一起删除：练习记录、草稿、自己添加的题目和登录信息都会删除，无法恢复。"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
