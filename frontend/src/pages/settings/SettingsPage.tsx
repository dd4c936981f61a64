// The settings screen: the app update panel, the community link, the page background, and the
// core-update and download toggles (shown with their defaults, connected to nothing yet).

import { useState, type ChangeEvent } from 'react';
import { Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { useFrame } from '../../frame/FrameContext';
import { UpdatePanel } from '../../frame/update/UpdateSurfaces';
import {
  BACKGROUND_PRESETS, DEFAULT_BACKGROUND, readBackgroundPreferences, removeBackgroundImage, saveBackgroundPreferences,
  storeBackgroundImage, type BackgroundPreferences, type BackgroundPreset,
} from '../../lib/background';
import { rejectionText } from '../../lib/errors';

const IMAGE_TYPES = 'image/png,image/jpeg,image/webp,image/gif';

function Slider({ label, value, min, max, unit, onChange }: {
  label: string; value: number; min: number; max: number; unit: string; onChange(value: number): void;
}) {
  return (
    <label className="block text-sm">
      <span className="flex justify-between"><span>{label}</span><span>{value}{unit}</span></span>
      <input className="w-full" type="range" min={min} max={max} value={value} aria-label={label}
        onChange={(event) => onChange(Number(event.target.value))} />
    </label>
  );
}

function BackgroundPanel() {
  const [preferences, setPreferences] = useState<BackgroundPreferences>(() => readBackgroundPreferences());
  const [status, setStatus] = useState('배경 설정은 이 PC의 Quellorin에만 저장됩니다.');
  const save = (change: Partial<BackgroundPreferences>) => setPreferences(saveBackgroundPreferences({ ...preferences, ...change }));
  const choosePreset = (preset: BackgroundPreset) => save({ preset });

  const chooseImage = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      await storeBackgroundImage(file);
      save({ preset: 'custom' });
      setStatus(`사용자 배경을 적용했습니다: ${file.name}`);
    } catch (reason) {
      setStatus(rejectionText(reason));
    }
  };
  const removeImage = async () => {
    try {
      await removeBackgroundImage();
      save({ preset: 'graphite' });
      setStatus('사용자 배경을 삭제하고 그래파이트 배경으로 돌아왔습니다.');
    } catch (reason) {
      setStatus(rejectionText(reason));
    }
  };
  const reset = () => {
    setPreferences(saveBackgroundPreferences({ ...DEFAULT_BACKGROUND, preset: preferences.preset }));
    setStatus('배경 표시 설정을 기본값으로 되돌렸습니다.');
  };

  return (
    <Panel large title="화면 배경" description="기본 배경을 고르거나 원하는 이미지를 넣고, 내용이 잘 보이도록 어둡기와 흐림을 조절하세요.">
      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        {BACKGROUND_PRESETS.map((preset) => (
          <button key={preset.id} type="button" data-preset={preset.id} aria-pressed={preferences.preset === preset.id}
            className={'rounded-xl border p-3 text-left text-sm ' + (preferences.preset === preset.id ? 'border-primary' : 'border-border')}
            onClick={() => choosePreset(preset.id)}>
            <span className="block h-12 rounded-lg" style={{ background: preset.swatch }} />
            <span className="mt-2 block font-medium">{preset.name}{preferences.preset === preset.id ? ' ✓' : ''}</span>
            <span className="block text-xs text-text-muted">{preset.description}</span>
          </button>
        ))}
      </div>
      <div className="mt-4 flex flex-wrap items-center gap-2">
        <label className="inline-flex cursor-pointer items-center rounded-lg border border-border bg-card-strong px-3 py-1.5 text-sm">
          사용자 이미지 선택
          <input className="hidden" type="file" accept={IMAGE_TYPES} onChange={(event) => void chooseImage(event)} />
        </label>
        <Button onClick={() => void removeImage()}>사용자 이미지 삭제</Button>
        <Button variant="ghost" onClick={reset}>초기화</Button>
      </div>
      <p className="mt-2 text-xs text-text-muted">PNG, JPG, WebP, GIF · 최대 25MB · 선택한 이미지는 외부로 전송하지 않습니다.</p>
      <div className="mt-4 grid gap-4 sm:grid-cols-3">
        <Slider label="배경 어둡기" value={Math.round(preferences.dim * 100)} min={35} max={92} unit="%"
          onChange={(value) => save({ dim: value / 100 })} />
        <Slider label="배경 흐림" value={preferences.blur} min={0} max={16} unit="px" onChange={(value) => save({ blur: value })} />
        <Slider label="패널 불투명도" value={Math.round(preferences.panelOpacity * 100)} min={8} max={65} unit="%"
          onChange={(value) => save({ panelOpacity: value / 100 })} />
      </div>
      <p className="mt-3 text-sm" data-testid="background-status">{status}</p>
    </Panel>
  );
}

export function SettingsPage() {
  const frame = useFrame();
  return (
    <section className="space-y-5 px-6 py-6">
      <header>
        <h1 className="text-2xl font-semibold">설정</h1>
        <p className="text-sm text-text-muted">Quellorin 화면과 기본 동작을 내 환경에 맞게 조정합니다.</p>
      </header>
      <UpdatePanel />
      <Panel large title="도움과 커뮤니티" description="Quellorin 사용 질문, 오류 제보와 업데이트 소식을 Discord에서 확인할 수 있습니다.">
        <Button variant="primary" onClick={() => frame.openDiscordCommunity()}>Discord 열기</Button>
        <p className="mt-2 text-xs text-text-muted">공식 초대 주소만 시스템 기본 브라우저로 엽니다. 서버 파일이나 로그는 자동으로 전송되지 않습니다.</p>
      </Panel>
      <BackgroundPanel />
    </section>
  );
}
