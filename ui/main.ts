import './assets/styles.css';
import { mount } from 'svelte';
import AppShell from './views/AppShell.svelte';
import { AppModel } from './model/app.svelte';
import { connect } from './model/connect';
import { appKey } from './views/app-context';
import { prepareFormatters } from './strings';

const target = document.getElementById('app');
if (target) {
  const { transport, shell } = connect(window);
  const app = new AppModel({ transport, shell });
  mount(AppShell, { target, context: new Map([[appKey, app]]) });
  // After the first frame, while the saved tabs' logs are still on their way.
  setTimeout(prepareFormatters, 0);
}
