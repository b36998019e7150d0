@echo off
rem Sample: checks in the audio meshes (no stage runs it; records its call only).
>>"%~dp0record.txt" echo begin %~nx0 %*
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
