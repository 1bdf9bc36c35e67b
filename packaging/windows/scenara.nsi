; The Windows installer: a per-user install that needs no administrator, into
; %LOCALAPPDATA%\Programs\Scenara, with a Start menu entry, an optional start at login and an
; uninstaller listed in the user's Apps & Features.
;
;   makensis -DVERSION=x.y.z -DPROGRAM=scenara.exe -DLICENSE=LICENSE -DOUTFILE=setup.exe scenara.nsi
;
; Silent use:  setup.exe /S [/RUNATLOGIN] [/D=folder]       uninstall.exe /S [/REMOVESETTINGS]
; The settings (%APPDATA%\Scenara) stay at an uninstall unless the user asks for their removal.
; An install over an earlier one replaces it in place, under the same uninstall entry, and keeps
; the settings; a copy that was running is closed first and started again at the end.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define APP "Scenara"
!define PUBLISHER "The Scenara developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Scenara"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 3 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\scenara.exe"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; A copy that the install closed has been started again already.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
; The stock label "Uninstalling from:" is wider than its place in Tahoma.
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Folder:"
!insertmacro MUI_UNPAGE_CONFIRM
; The section's name stays short enough for the list; what the settings are is said above it.
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose what to remove. The settings are the folder list, \
the period and the editor; they stay unless you tick them."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running copy holds its program file: it is asked to close (its window's close ends it and
; removes its tray icon) before the file is replaced or removed. $WasRunning tells whether there
; was one.
Var WasRunning
!macro CloseRunning
  StrCpy $1 0
  StrCpy $WasRunning 0
  FindWindow $0 "ScenaraForm"
  ${IfThen} $0 <> 0 ${|} StrCpy $WasRunning 1 ${|}
  ${DoWhile} $0 <> 0
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 300
    IntOp $1 $1 + 1
    ${IfThen} $1 >= 20 ${|} ${ExitDo} ${|}
    FindWindow $0 "ScenaraForm"
  ${Loop}
!macroend

Section "!${APP}" SecProgram
  SectionIn RO
  !insertmacro CloseRunning
  SetOutPath "$INSTDIR"
  File "/oname=scenara.exe" "${PROGRAM}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\scenara.exe" "" "$INSTDIR\scenara.exe" 0 \
    SW_SHOWNORMAL "" "Changes the desktop wallpaper by itself"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\scenara.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start ${APP} at login" SecRun
  WriteRegStr HKCU "${RUN_KEY}" "${APP}" '"$INSTDIR\scenara.exe"'
SectionEnd

Section "-an earlier start at login that is no longer wanted"
  ${IfNot} ${SectionIsSelected} ${SecRun}
    DeleteRegValue HKCU "${RUN_KEY}" "${APP}"
  ${EndIf}
SectionEnd

Section "-the copy that was running, started again"
  ${If} $WasRunning == 1
    Exec '"$INSTDIR\scenara.exe"'
  ${EndIf}
SectionEnd

Function FinishShow
  ${If} $WasRunning == 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/RUNATLOGIN" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecRun}
  ${EndIf}
FunctionEnd

Section "un.${APP}" UnSecProgram
  SectionIn RO
  !insertmacro CloseRunning
  Delete "$INSTDIR\scenara.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The database and the files SQLite keeps beside it (a rollback journal, or the write-ahead log
; and its shared memory, left behind when the program ended uncleanly); then the folder, which
; goes when nothing else is in it.
Section /o "un.Remove the settings" UnSecSettings
  Delete "$APPDATA\${APP}\settings.db"
  Delete "$APPDATA\${APP}\settings.db-journal"
  Delete "$APPDATA\${APP}\settings.db-wal"
  Delete "$APPDATA\${APP}\settings.db-shm"
  RMDir "$APPDATA\${APP}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVESETTINGS" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecSettings}
  ${EndIf}
FunctionEnd
