; The Windows installer: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Ibis Git, with a Start-menu shortcut, "Open with Ibis Git" on folders and
; an entry in Apps & features. Built by `make windows-installer`:
;   makensis -DVERSION=x.y.z -DPROGRAM=path\to\ibis-git.exe -DOUTFILE=ibis-git-setup-x.y.z.exe installer.nsi
; Switches besides NSIS's own /S (silent) and /D=folder:
;   /P       no questions, only the progress
;   /UPDATE  replace the installed program where it is (waiting for it to exit); settings stay
;   /R       start the program when done
; The uninstaller is uninstall.exe beside the program: the program reads it as "an installed copy".

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh

!define NAME "Ibis Git"
!define EXE "ibis-git.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\IbisGit"
!define FOLDER_VERB "Software\Classes\Directory\shell\IbisGit"
!define BACKGROUND_VERB "Software\Classes\Directory\Background\shell\IbisGit"
!define GIT_DOWNLOAD "https://gitforwindows.org/"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; An update goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} setup"
VIAddVersionKey "LegalCopyright" "The ${NAME} developers"

Var Quiet   ; /P or /UPDATE: no pages but the progress
Var Update
Var Restart

Page directory SkipWhenQuiet
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${GetParameters} $0
  StrCpy $Quiet 0
  StrCpy $Update 0
  StrCpy $Restart 0
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Quiet 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Quiet 1
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  ${If} $Quiet == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenQuiet
  ${If} $Quiet == 1
    Abort
  ${EndIf}
FunctionEnd

; The program that started an update exits first; its file can be replaced once it has.
Function WaitForTheProgram
  StrCpy $2 0
  ${DoWhile} $2 < 120
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $3 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $3
      Return
    ${EndIf}
    Sleep 250
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

Section "${NAME}"
  SetOutPath "$INSTDIR"
  ${If} $Update == 1
    Call WaitForTheProgram
  ${EndIf}
  File "/oname=${EXE}" "${PROGRAM}"
  Delete "$INSTDIR\${EXE}.old"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${FOLDER_VERB}" "" "Open with ${NAME}"
  WriteRegStr HKCU "${FOLDER_VERB}" "Icon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${FOLDER_VERB}\command" "" '"$INSTDIR\${EXE}" "%1"'
  WriteRegStr HKCU "${BACKGROUND_VERB}" "" "Open with ${NAME}"
  WriteRegStr HKCU "${BACKGROUND_VERB}" "Icon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${BACKGROUND_VERB}\command" "" '"$INSTDIR\${EXE}" "%V"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The ${NAME} developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Quiet == 0
    ; Git for Windows on PATH or registered by its own installer.
    SearchPath $0 "git.exe"
    ${If} $0 == ""
      ReadRegStr $0 HKLM "SOFTWARE\GitForWindows" "InstallPath"
    ${EndIf}
    ${If} $0 == ""
      ReadRegStr $0 HKCU "SOFTWARE\GitForWindows" "InstallPath"
    ${EndIf}
    ${If} $0 == ""
      MessageBox MB_YESNO|MB_ICONINFORMATION "${NAME} runs Git, and Git for Windows was not found on this computer.$\r$\n$\r$\nOpen its download page (${GIT_DOWNLOAD})?" /SD IDNO IDNO +2
        ExecShell "open" "${GIT_DOWNLOAD}"
    ${EndIf}
  ${EndIf}
  ${If} $Restart == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The folder last: it going is the sign that the uninstaller is done.
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${FOLDER_VERB}"
  DeleteRegKey HKCU "${BACKGROUND_VERB}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The settings and the window's browser profile; kept unless the user says otherwise.
  ${If} ${FileExists} "$LOCALAPPDATA\${NAME}\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION "Also remove your ${NAME} settings?" /SD IDNO IDNO +2
      RMDir /r "$LOCALAPPDATA\${NAME}"
  ${EndIf}
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\.${EXE}.part"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
